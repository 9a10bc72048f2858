// Tells the test which gesture event ran on which instance, with the event's data map.
function report() {
  probe(this, event_data);
}
