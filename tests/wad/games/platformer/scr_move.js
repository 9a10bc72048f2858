function scr_move() {
  return 1 + 2;
}
show_debug_message("scr_move ready: " + scr_move());
