// The clock the tide's shader reads; the game ends after 60 steps.
function ctl_step() {
  steps += 1;
  if (steps == 30) show_debug_message(`step 30, time ${steps * 0.1}`);
  if (steps >= 60) game_end();
}
