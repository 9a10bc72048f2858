// The creation code of each tree record has already named its fruit.
function tree_create() {
  this.ripe = 0;
  this.dropped = 0;
  show_debug_message(`${this.article} ${this.fruit} tree grows.`);
}
