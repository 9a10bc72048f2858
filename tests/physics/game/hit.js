// A Collision event: counts the events and hands the instance to the test's probe, when one is set.
function hit() {
  globalThis.hits = (globalThis.hits ?? 0) + 1;
  if (globalThis.probe) globalThis.probe(this);
}
