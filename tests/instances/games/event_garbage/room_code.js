function room_code() {
  churn("room creation code", 120000);
}
