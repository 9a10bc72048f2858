function orchard_opens() {
  show_debug_message("The orchard gate opens.");
}
