// alarm[i] read through another instance acts on that instance; read bare, on the running one.
function probe_create() {
  const other = instance_create_depth(0, 0, 0, obj_other);
  other.alarm[0] = 30;
  alarm[0] = 5;
  this.alarm[1] = 7;
  show_debug_message(`other.alarm[0] = ${other.alarm[0]}, alarm_get on it = ${alarm_get.call(other, 0)}`);
  show_debug_message(`alarm[0] = ${alarm[0]}, alarm_get on this = ${alarm_get.call(this, 0)}`);
  show_debug_message(`this.alarm[1] = ${this.alarm[1]}, other.alarm[1] = ${other.alarm[1]}`);
  game_end(0);
}
