// Without a game loop (--nowad), game_end ends the process at once with the game's code.
show_debug_message("before game_end");
game_end(4);
show_debug_message("not reached");
