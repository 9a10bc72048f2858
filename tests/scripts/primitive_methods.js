// Method calls on primitive values of every kind, held in variables, in arrays and as results of
// calls: negative numbers, -0, NaN and the infinities among them (numbers such as -2 are no
// instance here: property access on a number in script code reaches Number.prototype).
function numbers() {
  const zero = 0;
  const values = [-2, -2.5, -0.5, 0 * -1, -zero, NaN, Infinity, -Infinity, 2, 2.5, 1e21, -1e-7,
                  Number("-2.5"), Number("-7"), parseFloat("-0"), "abc".length, -"abc".length];
  for (let i = 0; i < values.length; i++) {
    const v = values[i];
    show_debug_message([v.toString(), v.toFixed(2), v.valueOf() === v || v !== v, v.toPrecision(3),
                        v.toExponential(1), v.toString(2).length, typeof v.toLocaleString()]);
  }
  const x = -2;
  show_debug_message(x.toString());
  show_debug_message(x.toFixed(1));
  show_debug_message(Number("-2.5").toString());
  show_debug_message((-1.5).toFixed(0));
  show_debug_message(parseInt("-3").toFixed(3));
  show_debug_message(x.constructor === Number);
  show_debug_message(x.missing === undefined);
}

function strings() {
  const values = ["", "abc", "-2", "  Mixed Case  ", "\u00e9t\u00e9"];
  for (let i = 0; i < values.length; i++) {
    const s = values[i];
    show_debug_message([s.length, s.toUpperCase(), s.trim(), s.charAt(1), s.indexOf("b"), s.slice(-2),
                        s.split("").length, s.concat("!"), s[0] === s.charAt(0) || s.length === 0]);
  }
  const n = -2;
  show_debug_message(n.toString().length);
  show_debug_message(n.toFixed(2).split(".")[1]);
  show_debug_message("x".constructor === String);
  show_debug_message("abc".missing === undefined);
}

function booleans() {
  const values = [true, false, 1 < 2, !(1 < 2)];
  for (let i = 0; i < values.length; i++) {
    const b = values[i];
    show_debug_message([b.toString(), b.valueOf(), b.constructor === Boolean]);
  }
}

// Members that scripts add to the prototypes see the primitive through this.
function added() {
  Number.prototype.twice = function () { return this.valueOf() * 2; };
  String.prototype.shout = function () { return this.toUpperCase() + "!"; };
  Boolean.prototype.flip = function () { return !this.valueOf(); };
  const v = -2.5;
  show_debug_message(v.twice());
  show_debug_message((-0).twice());
  show_debug_message("hey".shout());
  show_debug_message(false.flip());
  Object.defineProperty(String.prototype, "first", { get() { return this.charAt(0); }, configurable: true });
  show_debug_message("xyz".first);
  delete String.prototype.first;
  show_debug_message("xyz".first === undefined);
  delete Number.prototype.twice;
  show_debug_message(v.twice === undefined);
}

numbers();
strings();
booleans();
added();
