function c_user2() {
  show_debug_message(`user 2 of ${object_get_name(event_object)} self is child ${this.object_index === obj_child}`);
  event_object = -1;  // read-only: changes nothing
  event_number = -1;
}
