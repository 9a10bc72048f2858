function maker_user0() {
  churn("User event 0, from the Step event", 120000);
}
