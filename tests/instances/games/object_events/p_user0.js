// Reached from obj_child, which has no handler of its own: event_inherited starts at the child's
// parent, which is this object again.
function p_user0() {
  show_debug_message(`user 0 of ${object_get_name(event_object)} number ${event_number}`);
  event_inherited();
  event_object = -1;  // read-only: changes nothing
  event_number = -1;
}
