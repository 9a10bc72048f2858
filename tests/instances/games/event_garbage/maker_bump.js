function maker_bump() {
  if (this.bumped) return;
  this.bumped = true;
  churn("Collision", 120000);
}
