// An exception nobody catches ends the program with a stack trace and exit code 1.
function inner() { throw new Error("nobody catches this"); }
function outer() { inner(); }
show_debug_message("before");
outer();
show_debug_message("not reached");
