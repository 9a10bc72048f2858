// A handler that fails is reported as an error nobody handles: exit code 1.
exception_unhandled_handler(function (e) {
  show_debug_message("handler got: " + e.message);
  throw new Error("the handler failed too");
});
function fail() { throw new Error("nobody catches this"); }
fail();
