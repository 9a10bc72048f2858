function stall_room_start() {
  show_debug_message(`The stall has ${this.coins} coins; the basket brings ${globalThis.basket} fruit.`);
}
