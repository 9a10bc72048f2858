function maker_create() {
  this.steps = 0;
  churn("Create", 120000);
  alarm_set.call(this, 0, 2);
}
