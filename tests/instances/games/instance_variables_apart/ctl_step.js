function ctl_step() {
  // Through the object's value, a read gives its first instance's variable and a write reaches
  // every instance.
  show_debug_message(`object reads dropped ${obj_drop.dropped}`);
  obj_drop.tag = "all";
  show_debug_message(`object reads tag ${obj_drop.tag}`);
  game_end();
}
