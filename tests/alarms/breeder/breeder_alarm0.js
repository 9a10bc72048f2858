function breeder_alarm0() {
  breed(this);
}
