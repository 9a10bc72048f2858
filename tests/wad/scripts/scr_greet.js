// A game script: its top level runs once the game is loaded; the function is what objects call.
// (kelc emits only the functions something refers to, so the top level uses it.)
function scr_greet(name) {
    return "hello " + name;
}
show_debug_message(scr_greet("from the top level"));
