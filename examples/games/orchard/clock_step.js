// At 60 frames a second, every third of a second is an hour of the day. The clock walks the player
// from the orchard to the market, home, back to the market, and ends the day at nine.
function clock_step() {
  this.frames += 1;
  if (this.frames % 20 != 0) return;
  this.hour += 1;
  const time = `${this.hour < 10 ? "0" : ""}${this.hour}:00`;
  switch (this.hour) {
    case 8:
      show_debug_message(`${time} Time to sell the fruit: off to the market.`);
      room_goto_next();
      break;
    case 11:
      show_debug_message(`${time} Lunch at home.`);
      room_goto(rm_home);
      break;
    case 13:
      show_debug_message(`${time} Back to the market for the afternoon.`);
      room_goto_previous();
      break;
    case 16:
      show_debug_message(`${time} One more look at the orchard.`);
      room_goto(rm_orchard);
      break;
    case 21:
      show_debug_message(`${time} Night falls.`);
      game_end();
      break;
    default:
      show_debug_message(`${time}`);
  }
}
