// RegExp seen from scripts: construction, flags, exec with lastIndex, test, and a user exec.
function run() {
  const rx = new RegExp("(\\w)(\\d)?", "yg");
  show_debug_message(rx.toString());
  show_debug_message(rx.flags);
  show_debug_message(rx.global);
  show_debug_message(rx.sticky);
  show_debug_message(rx.ignoreCase);
  show_debug_message(RegExp(rx) === rx);
  show_debug_message(RegExp(rx, "i").source);

  const g = new RegExp("o(.)", "g");
  for (let i = 0; i < 2; i++) {
    const m = g.exec("foo bor");
    show_debug_message(m[0] + " " + m[1]);
    show_debug_message(m.index);
    show_debug_message(g.lastIndex);
  }
  g.exec("foo bor");
  show_debug_message(g.lastIndex);

  const opt = new RegExp("(a)(x)?(c)?").exec("zab");
  show_debug_message(opt.length);
  show_debug_message(opt[2] === undefined);
  show_debug_message(opt.input);
  show_debug_message(opt.groups === undefined);

  show_debug_message(new RegExp("^h.llo$", "i").test("HELLO"));
  show_debug_message(new RegExp("z").test("abc"));

  for (const flags of ["gg", "x"]) {
    try {
      new RegExp("a", flags);
    } catch (e) {
      show_debug_message(e.name + ": " + e.message);
    }
  }
  try {
    new RegExp("(");
  } catch (e) {
    show_debug_message(e instanceof SyntaxError);
  }

  const custom = new RegExp("a");
  custom.exec = function (s) { return { 0: "custom " + s }; };
  show_debug_message(custom.test("q"));
  show_debug_message(Object.getPrototypeOf(custom) === RegExp.prototype);
}
run();
