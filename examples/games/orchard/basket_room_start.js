function basket_room_start() {
  show_debug_message(`The basket holds ${globalThis.basket} fruit.`);
}
