function maker_step() {
  this.steps += 1;
  if (this.steps === 1) churn("Step", 120000);
  if (this.steps === 2) event_user(0);
  if (this.steps === 4) game_end(0);
}
