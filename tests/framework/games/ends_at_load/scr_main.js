// game_end only asks for the end: the rest of this code runs, and the first frame ends the game.
show_debug_message("asking for the end");
game_end(6);
show_debug_message("still running after game_end");
function scr_main() {}
