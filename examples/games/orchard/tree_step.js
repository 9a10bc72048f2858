// A tree ripens a fruit every 25 frames and drops it into the basket.
function tree_step() {
  this.ripe += 1;
  if (this.ripe % 25 != 0) return;
  globalThis.basket += 1;
  this.dropped += 1;
  show_debug_message(`${this.article} ${this.fruit} drops into the basket (${this.dropped} from this tree).`);
}
