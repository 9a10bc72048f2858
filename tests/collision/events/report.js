// Tells the test which event ran on which instance, and with which other.
function report() {
  probe(this);
}
