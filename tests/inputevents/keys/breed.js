// Grows this object's instance list while the key events walk it.
function breed() {
  probe(this);
  for (let i = 0; i < 40; ++i) instance_create_depth(0, 0, 0, obj_breeder);
}
