// The stall sells one fruit from the basket every 10 frames, for 3 coins.
function stall_step() {
  this.frames += 1;
  if (this.frames % 10 != 0 || globalThis.basket == 0) return;
  globalThis.basket -= 1;
  this.coins += 3;
  show_debug_message(`Sold a fruit: the stall has ${this.coins} coins.`);
}
