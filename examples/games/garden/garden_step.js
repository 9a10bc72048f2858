// The clock: a frame is a sixtieth of a second. When time runs out, or the game was won or lost, the
// message stays up for two and a half seconds and the game ends.
function garden_step() {
  const g = globalThis.garden;
  g.frame++;
  if (g.ending > 0) {
    if (--g.ending === 0) {
      show_debug_message(`frame ${g.frame}: the end`);
      game_end();
    }
    return;
  }
  if (g.frame >= g.seconds * 60) garden_finish(g, `Time is up! ${g.score} points`);
}

// Ends the round with a message: the music fades out, the gardener and the wasps stop.
function garden_finish(g, message) {
  g.message = message;
  g.ending = 150;
  show_debug_message(`frame ${g.frame}: ${message}`);
  if (g.music >= 0) audio_sound_gain(g.music, 0, 1500);
}
