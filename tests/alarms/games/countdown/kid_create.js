function kid_create() {
  alarm_set.call(this, 1, 2);
}
