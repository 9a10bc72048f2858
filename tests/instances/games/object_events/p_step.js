// obj_child inherits this Step.
function p_step() {
  show_debug_message(`step of ${object_get_name(event_object)}: type ${event_type} number ${event_number} action ${event_action}`);
  event_user(0);
  show("user event that raises", () => event_user(1));
  show_debug_message(`after the error: type ${event_type} number ${event_number} object ${object_get_name(event_object)}`);
  event_user(2);
  event_perform(7, 12);
  event_user(2147483647);
  event_user(-2147483648);
  event_perform_object(obj_child, 7, 12);
  show("event_perform_object on no object", () => event_perform_object(-1, 7, 12));
  show("event_perform with too few", () => event_perform(7));
  show("event_perform with a bad type", () => event_perform("x", 1));
  show("event_perform as the object", () => event_perform.call(obj_child, 7, 12));
  show("event_perform as a number", () => event_perform.call(5, 7, 12));
  show("event_perform as a struct", () => event_perform.call({}, 7, 12));
  // The event-state variables are read-only. (Assigned anywhere in a script, they are also read
  // through the global object at every use rather than once when the program loads.)
  event_type = 5;
  event_number = 5;
  event_object = 5;
  event_action = 5;
  show_debug_message(`still ${event_type} ${event_number} ${object_get_name(event_object)} ${event_action}`);
}
