// A spot's global tap: reports it and, while the test asks for it, makes another spot, which the
// deliveries of this tap must not reach.
function spawn() {
  probe(this, event_data);
  if (spawning()) instance_create_depth(500, 400, 0, obj_spot);
}
