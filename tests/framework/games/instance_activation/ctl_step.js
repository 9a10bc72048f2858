function report(label) {
  show_debug_message(`${label}: count ${globalThis.instance_count} parent ${instance_number(obj_parent)} child ${instance_number(obj_child)} all ${instance_number(-3)} keeper ${instance_number(obj_keeper)} first child ${instance_find(obj_child, 0) != -4} second ${instance_find(obj_child, 1) != -4} third ${instance_find(obj_child, 2) != -4}`);
}
function ctl_step() {
  this.steps = (this.steps ?? 0) + 1;
  show_debug_message(`-- step ${this.steps}`);
  if (this.steps == 1) {
    report("start");
    instance_deactivate_all(true);
    report("all off");
  }
  // After the flush the deactivated instances sit in the room's inactive list.
  if (this.steps == 2) {
    report("flushed");
    instance_activate_object(obj_parent);
    report("parent on");
    instance_deactivate_object(obj_child);
    report("child off");
  }
  if (this.steps == 3) {
    report("flushed");
    instance_activate_layer("things");
    report("layer on");
    instance_deactivate_layer(2);
    instance_activate_all();
    report("all on");
  }
  if (this.steps == 4) {
    report("flushed");
    instance_deactivate_layer("nowhere");
    instance_activate_layer(-7);
    instance_deactivate_object(this);
    show_debug_message(`self off: exists ${instance_exists(this)} number ${instance_number(-1)}`);
    instance_activate_object(this);
    show_debug_message(`self on: exists ${instance_exists(this)} number ${instance_number(-1)}`);
    // The persistent keeper is active but outside the room's active list.
    instance_deactivate_all(false);
    show_debug_message(`only the keeper: all ${instance_exists(-3)} keeper ${instance_exists(obj_keeper)} count ${globalThis.instance_count}`);
    game_end();
  }
}
