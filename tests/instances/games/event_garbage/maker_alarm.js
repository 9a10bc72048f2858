function maker_alarm() {
  churn("Alarm 0", 120000);
}
