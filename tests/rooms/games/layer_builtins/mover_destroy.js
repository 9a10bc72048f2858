// Empties the layer of the other instances, destroys it and gives them a layer made afresh.
function mover_destroy() {
  const others = layer_get_all_elements("Doomed");
  for (const e of others) layer_element_move(e, "Far");
  layer_destroy("Doomed");
  const fresh = layer_create(6, "Fresh");
  for (const e of others) layer_element_move(e, fresh);
  show_debug_message(`mover destroyed: ${others.length} moved to Fresh`);
}
