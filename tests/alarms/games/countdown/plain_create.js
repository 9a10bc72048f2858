function plain_create() {
  alarm_set.call(this, 4, 2);
}
