function fps_update() {
  show_debug_message(`${this.tag} update ${this.image_index}`);
}
