function attempt(label, f) {
  try {
    show_debug_message(`${label}: ${f()}`);
  } catch (e) {
    show_debug_message(`${label}: ${e instanceof Error ? e.message : e}`);
  }
}

function probe_create() {
  const self = this;
  // Alarm numbers outside 0 to 11 read -1 and write nothing.
  alarm_set.call(self, 12, 5);
  alarm_set.call(self, -1, 5);
  show_debug_message(`alarm 12 = ${alarm_get.call(self, 12)}, alarm -1 = ${alarm_get.call(self, -1)}`);
  alarm_set.call(self, 0, -7);
  show_debug_message(`alarm 0 after -7 = ${alarm_get.call(self, 0)}`);
  alarm_set.call(self, 3, 9);
  const read = alarm_get.call(self, 3);
  show_debug_message(`alarm_get(3) = ${read} (${typeof read})`);
  attempt("no instance of the object", () => alarm_get.call(obj_absent, 0));
  attempt("an id naming no instance", () => alarm_get.call(123456, 0));
  attempt("too few arguments", () => alarm_set.call(self, 0));
  attempt("a value that is not a number", () => alarm_set.call(self, 0, {}));
  attempt("an index that is not a number", () => alarm_get.call(self, {}));
  game_end(0);
}
