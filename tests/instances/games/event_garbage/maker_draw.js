function maker_draw() {
  if (this.steps === 1) churn("Draw", 120000);
}
