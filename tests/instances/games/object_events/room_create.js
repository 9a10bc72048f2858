function room_create() {
  event_type = 1;
  event_number = 1;
  event_object = 1;
  show_debug_message(`outside events: type ${event_type} number ${event_number} object ${event_object}`);
}
