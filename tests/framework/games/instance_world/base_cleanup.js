function base_cleanup() {
  show_debug_message(`${Object.keys(this).includes("tag") ? this.tag : "untagged"} CleanUp`);
}
