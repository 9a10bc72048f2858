// The chime through the bus with the effects once the ramp is over, everything else once the reverb
// has rung out, track positions at fixed frames, then the end.
function board_step() {
  this.frame += 1;
  if (this.frame === 4) {
    show_debug_message(`frame 4: chime on the right ${audio_play_sound_on(this.right, snd_chime, false, 1)}`);
  }
  if (this.frame === 30) {
    show_debug_message(`frame 30: music ${(this.song = audio_play_sound(music, 5, true, 0.25))}, ` +
      `tone on the left ${audio_play_sound_on(this.left, snd_tone, false, 1)}, ` +
      `sine ${audio_play_sound(this.sineSound, 1, false, 0.25)}, queue ${audio_play_sound(this.queue, 1, false, 0.25)}, ` +
      `stems ${audio_start_sync_group(this.sync)}`);
  }
  if (this.frame === 32 || this.frame === 40) {
    show_debug_message(`frame ${this.frame}: ramp at ${audio_sound_get_track_position(this.ramp)}, music at ${audio_sound_get_track_position(this.song)}, sync at ${audio_sync_group_get_track_pos(this.sync)}`);
  }
  if (this.frame === 42) {
    show_debug_message("the end");
    game_end();
  }
}
