// The orchard is not persistent: leaving it clears the trees, which grow again on return.
function tree_clean_up() {
  show_debug_message(`The ${this.fruit} tree rests.`);
}
