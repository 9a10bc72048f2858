// An error nobody catches goes to the unhandled-exception handler after the stack trace; the
// number it returns is the exit code.
exception_unhandled_handler(function (e) { return 5; });
exception_unhandled_handler(function (e) {
  show_debug_message("handler got: " + e.message);
  return 3.7;
});
// The handler lives through the collections the stress runs make in this loop.
let made = 0;
for (let i = 0; i < 3000; i++) made += [i, { i }].length;
function fail() { throw new Error("nobody catches this"); }
fail();
