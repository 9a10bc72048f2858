function c_user1() {
  throw new Error("user event 1 failed");
}
