// Built-in objects seen from scripts: the error types, Object, Function, Number, Boolean and the URI functions.
try {
  null.x;
} catch (e) {
  show_debug_message(e instanceof TypeError);
  show_debug_message(e instanceof Error);
  show_debug_message(e.name);
}
const err = new RangeError("too far");
show_debug_message(err.toString());
show_debug_message(Object.getPrototypeOf(err) === RangeError.prototype);
show_debug_message(err.lineNumber);

const o = { a: 1, b: 2 };
const keys = Object.keys(o);
show_debug_message(keys[0] + keys[1]);
Object.freeze(o);
show_debug_message(Object.isFrozen(o));
o.a = 5;
show_debug_message(o.a);

function greet(greeting) { return greeting + ", " + this.name; }
const bob = { name: "Bob" };
show_debug_message(greet.call(bob, "Hi"));
show_debug_message(greet.apply(bob, { length: 1, 0: "Hello" }));
const bound = greet.bind(bob, "Hey");
show_debug_message(bound());
show_debug_message(bound.name);

show_debug_message(Number.prototype.toString.call(255, 16));
show_debug_message(Number.prototype.toFixed.call(3.14159, 2));
show_debug_message(Number.isInteger(5));
show_debug_message(Number("12.5") + 1);
show_debug_message(parseInt("42px"));
show_debug_message(new Boolean(false).valueOf());
show_debug_message(typeof Boolean(1));
show_debug_message(isNaN("abc"));
show_debug_message(encodeURIComponent("a b&c"));
try {
  decodeURIComponent("%");
} catch (e) {
  show_debug_message(e.name + ": " + e.message);
}
try {
  Function("return 1");
} catch (e) {
  show_debug_message(e);
}
