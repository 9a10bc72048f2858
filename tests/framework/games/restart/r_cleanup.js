function r_cleanup() {
  show_debug_message(`R CleanUp`);
}
