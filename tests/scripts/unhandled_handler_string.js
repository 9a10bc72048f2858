// A handler whose result is no number ends the process with exit code 1.
exception_unhandled_handler(function (e) {
  show_debug_message("handler got: " + e);
  return "3";
});
throw "a plain string";
