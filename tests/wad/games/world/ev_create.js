// Event scripts report to the test through probe(tag, this), which the test defines before the game loads.
function ev_create() {
  probe("create", this);
}
