// The ramp plays alone; the chime follows once the ramp has ended, through the bus, and everything
// else once the chime has ended (board_async). Without sound no sound ends, so both follow on
// fixed frames. Track positions at fixed frames after that, then the end.
function board_step() {
  this.frame += 1;
  if (this.ramp < 0 && this.frame === 2) board_play_chime.call(this);
  if (this.ramp < 0 && this.frame === 4) this.restAt = 5;
  if (this.frame === this.restAt) {
    show_debug_message(`music ${(this.song = audio_play_sound(music, 5, true, 0.25))}, ` +
      `tone on the left ${audio_play_sound_on(this.left, snd_tone, false, 1)}, ` +
      `sine ${audio_play_sound(this.sineSound, 1, false, 0.25)}, queue ${audio_play_sound(this.queue, 1, false, 0.25)}, ` +
      `stems ${audio_start_sync_group(this.sync)}`);
  }
  if (this.restAt > 0 && (this.frame === this.restAt + 2 || this.frame === this.restAt + 10)) {
    show_debug_message(`${this.frame - this.restAt} frames on: ramp at ${audio_sound_get_track_position(this.ramp)}, music at ${audio_sound_get_track_position(this.song)}, sync at ${audio_sync_group_get_track_pos(this.sync)}`);
  }
  if (this.restAt > 0 && this.frame === this.restAt + 12) {
    show_debug_message("the end");
    game_end();
  }
}

function board_play_chime() {
  show_debug_message(`chime on the right ${(this.chime = audio_play_sound_on(this.right, snd_chime, false, 1))}`);
}
