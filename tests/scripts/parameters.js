// Default parameter values, rest parameters and `arguments`.

// Defaults are evaluated at each call, left to right, each seeing the parameters before it, and
// only for arguments that are missing or undefined.
let made = 0;
function fresh() {
  made++;
  return [];
}
function push(value, list = fresh()) {
  list[list.length] = value;
  return list;
}
show_debug_message(push(1));
show_debug_message(push(2));
show_debug_message(made);
show_debug_message(push(3, [0]));
show_debug_message(made);
function range(from, to = from + 3, step = to > 10 ? 5 : 1) {
  return [from, to, step];
}
show_debug_message(range(1));
show_debug_message(range(1, 20));
show_debug_message(range(1, undefined, 2));
function keepNull(v = "default") {
  return v;
}
show_debug_message(keepNull(null));
show_debug_message(keepNull(undefined));
show_debug_message(keepNull(false));
// A default may make a closure over the parameters, and see `this` and `arguments`.
function later(a, read = () => a) {
  a = "changed";
  return read();
}
show_debug_message(later("original"));
const owner = {
  name: "owner",
  describe(prefix = this.name, count = arguments.length) {
    return [prefix, count];
  },
};
show_debug_message(owner.describe());
// A function's length counts the parameters before the first default or rest.
function three(a, b, c) {}
function one(a, b = 1, c) {}
function two(a, b, ...c) {}
show_debug_message(three.length === 3);
show_debug_message(one.length === 1);
show_debug_message(two.length === 2);

// Rest parameters hold the arguments past the named ones, in a real array.
function collect(first, ...others) {
  return [first, others.length, others];
}
show_debug_message(collect(1));
show_debug_message(collect(1, 2, 3));
const arrowRest = (...all) => all.map((v) => v * 2);
show_debug_message(arrowRest(1, 2, 3));
class Logger {
  constructor(prefix, ...words) {
    this.line = prefix + words.join(" ");
  }
  static of(...words) {
    return new Logger("> ", ...words);
  }
}
show_debug_message(Logger.of("a", "b").line);

// arguments: the actual arguments, however many; changing it leaves the parameters as they were,
// and changing a parameter leaves it as it was.
function count() {
  return arguments.length;
}
show_debug_message(count());
show_debug_message(count(undefined, undefined));
function second() {
  return arguments[1];
}
show_debug_message(second("a", "b", "c"));
function unmapped(a) {
  arguments[0] = "changed";
  const seen = a;
  a = "again";
  return [seen, arguments[0]];
}
show_debug_message(unmapped("original"));
function asValue() {
  const args = arguments;
  let sum = 0;
  for (const v of args) sum += v;
  return [args.length, sum];
}
show_debug_message(asValue(1, 2, 3));
function largest(...values) {
  let m = values[0];
  for (const v of values) if (v > m) m = v;
  return m;
}
function spreadOn() {
  return largest(...arguments);
}
show_debug_message(spreadOn(3, 9, 4));
// An arrow function has the arguments of the function around it; a nested function its own.
function outer() {
  const arrow = () => arguments[0];
  function inner() {
    return arguments.length;
  }
  return [arrow(), inner(7, 8)];
}
show_debug_message(outer("outer's"));
