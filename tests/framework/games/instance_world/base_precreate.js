function base_precreate() {
  // The variable struct is copied between PreCreate and Create.
  show_debug_message(`PreCreate (own tag: ${Object.keys(this).includes("tag")})`);
}
