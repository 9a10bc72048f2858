// Creates from a Create event that a creation from the Step event runs; the variables it was
// given are read after the inner one's garbage was collected.
function nest_create() {
  instance_create_layer(0, 0, "Instances", obj_temp);
  globalThis.note = `outer tag ${this.tag}`;
  instance_destroy();
}
