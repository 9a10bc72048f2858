function a_step() {
  this.steps = (this.steps ?? 0) + 1;
  if (this.steps == 1) {
    show_debug_message(`start ${this.x} ${this.y} ${this.xstart} ${this.ystart} layer ${this.layer} depth ${this.depth}`);
    this.x = 0.1;
    show_debug_message(`x ${this.x}`);
    this.x = 1e40;
    this.y = -1e40;
    show_debug_message(`x ${this.x} y ${this.y}`);
    this.image_angle = 3.4028235677973366e38;
    show_debug_message(`angle ${this.image_angle}`);
    this.x = 2;
    this.xprevious = 5;
    this.visible = 0;
    this.persistent = "true";
    show_debug_message(`x ${this.x} xprevious ${this.xprevious} visible ${this.visible} persistent ${this.persistent}`);
    this.persistent = false;
    const id = this.id;
    this.id = 5;
    this.in_sequence = true;
    this.object_index = 3;
    show_debug_message(`unchanged ${this.id === id} ${this.in_sequence} ${this.object_index === obj_a}`);
    show_debug_message(`names ${this.toString()} ${obj_a.toString()} ${String(this)}`);
    const toString = this.toString;
    show("toString on a struct", () => toString.call({}));
    const x = Object.getOwnPropertyDescriptor(obj_a, "x");
    show("setter without a value", () => x.set.call(this));
    show("setter with a struct", () => x.set.call(this, { a: 1 }));
    show("getter on a struct", () => x.get.call({}));
    show("getter on a number", () => x.get.call(4));
    show("through the object", () => obj_a.x);
    // Depth moves the instance only when the pending lists are flushed.
    this.depth = 300;
    show_debug_message(`depth ${this.depth} layer ${this.layer}`);
  } else if (this.steps == 2) {
    show_debug_message(`next step layer ${this.layer}`);
    this.layer = 7;
    show_debug_message(`layer set ${this.layer}`);
    this.layer = 1234;
    show_debug_message(`missing layer ${this.layer}`);
    this.layer = 7;
    this.depth = NaN;
  } else if (this.steps == 3) {
    show_debug_message(`after NaN depth ${this.depth} layer ${this.layer}`);
    this.depth = Infinity;
  } else if (this.steps == 4) {
    show_debug_message(`after infinite depth ${this.depth} layer ${this.layer}`);
    this.depth = -Infinity;
  } else {
    show_debug_message(`after negative infinite depth ${this.depth} layer ${this.layer}`);
    // A layer at the int32 maximum gives its instances the largest float inside the range.
    layer_depth(this.layer, 2147483647);
    show_debug_message(`after the largest layer depth ${this.depth}`);
    game_end();
  }
}
