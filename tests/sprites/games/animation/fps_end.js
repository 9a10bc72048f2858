function fps_end() {
  show_debug_message(`${this.tag} end ${this.image_index}`);
}
