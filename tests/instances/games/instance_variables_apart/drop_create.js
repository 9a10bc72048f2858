function drop_create() {
  show_debug_message(`create: tag ${this.tag}`);
  this.tag = "mine";
}
