function board_step() {
  this.frame += 1;
  if (this.frame === 2 || this.frame === 4) {
    show_debug_message(`frame ${this.frame}: ramp at ${audio_sound_get_track_position(this.ramp)}, music at ${audio_sound_get_track_position(this.music)}, sync at ${audio_sync_group_get_track_pos(this.sync)}`);
  }
  if (this.frame === 5) {
    show_debug_message("the end");
    game_end();
  }
}
