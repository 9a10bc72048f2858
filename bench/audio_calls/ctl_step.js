// Each frame: 10,000 emitter moves, then 1,000 sounds started and stopped at once. After 10 frames
// to warm up, 100 frames are timed; prints nanoseconds a call ("emitter_position_ns") and a pair
// ("play_stop_ns"), then ends the game.
function ctl_step() {
  const t0 = get_timer();
  for (let i = 0; i < 10000; i++) audio_emitter_position(this.emitter, i, 0, 0);
  const t1 = get_timer();
  for (let i = 0; i < 1000; i++) audio_stop_sound(audio_play_sound(this.sound, 0, false));
  const t2 = get_timer();
  this.frames += 1;
  if (this.frames > 10) {
    this.positionTime += t1 - t0;
    this.playStopTime += t2 - t1;
  }
  if (this.frames == 110) {
    show_debug_message(`emitter_position_ns ${(this.positionTime * 1000) / (100 * 10000)}`);
    show_debug_message(`play_stop_ns ${(this.playStopTime * 1000) / (100 * 1000)}`);
    game_end();
  }
}
