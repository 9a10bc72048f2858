function maker_code() {
  churn("instance creation code", 120000);
}
