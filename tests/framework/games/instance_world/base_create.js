function base_create() {
  show_debug_message(`${Object.keys(this).includes("tag") ? this.tag : "untagged"} Create`);
}
