// The basket is persistent too: what it holds stays with it from room to room.
function basket_create() {
  globalThis.basket = 0;
  show_debug_message("The basket is empty.");
}
