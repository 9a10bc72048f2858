// Tells the test which event ran on which instance.
function report() {
  probe(this);
}
