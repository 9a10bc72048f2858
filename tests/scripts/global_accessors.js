// Engine variables on the global object are accessors: a bare name reads through the getter each
// time, like a read through globalThis.
show_debug_message(typeof room_width);
show_debug_message(room_width === globalThis.room_width);
show_debug_message(typeof nothingDeclared);
const say = show_debug_message;
say("a built-in read as a value");
try {
  show_debug_message(nothingDeclared);
} catch (e) {
  show_debug_message(e instanceof ReferenceError);
}
