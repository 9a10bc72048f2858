// Members of arrays read at sites that have met other arrays before: "length" and the members of
// Array.prototype (and Object.prototype above it) on arrays with and without an object of their
// own, own members that shadow the prototype's, prototype members replaced, added and deleted
// between reads, and an array given another prototype.
function pushOn(a, v) {
  return a.push(v);
}

function lengthOf(a) {
  return a.length;
}

function extra(a) {
  return a.extra;
}

function has(a) {
  return a.hasOwnProperty(0);
}

function rounds() {
  for (let round = 0; round < 3; round++) {
    const a = [1, 2, 3];
    a.push(round);
    show_debug_message([a.length, a.indexOf(round), lengthOf(a)]);
  }
}

function shadowing() {
  const plain = [];
  pushOn(plain, 1);
  const own = [];
  own.push = function (v) {
    return -v;
  };
  show_debug_message(pushOn(own, 5));
  show_debug_message(pushOn(plain, 2));
  show_debug_message(plain);

  const odd = [];
  Object.setPrototypeOf(odd, { push() { return "proto"; } });
  show_debug_message(pushOn(odd, 1));
  show_debug_message(pushOn([], 1));
}

function changes() {
  show_debug_message(extra([]) === undefined);
  Array.prototype.extra = 7;
  show_debug_message(extra([]));
  show_debug_message(extra([1]));
  delete Array.prototype.extra;
  show_debug_message(extra([]) === undefined);

  const saved = Array.prototype.push;
  Array.prototype.push = function () {
    return "replaced";
  };
  show_debug_message(pushOn([], 1));
  Array.prototype.push = saved;
  show_debug_message(pushOn([7], 1));

  show_debug_message([has([5]), has([]), has([5])]);
  Object.defineProperty(Array.prototype, "last", {
    get() {
      return this[this.length - 1];
    },
    configurable: true,
  });
  show_debug_message([[1, 2, 3].last, [].last === undefined]);
  delete Array.prototype.last;
  show_debug_message([1].last === undefined);
}

function lengths() {
  const g = [];
  for (let i = 0; i < 5000; i++) g.push(i);
  show_debug_message([lengthOf(g), g[4999], lengthOf([]), lengthOf("abc"), lengthOf({ length: 4 })]);
  g.length = 2;
  show_debug_message([lengthOf(g), g]);
}

rounds();
shadowing();
changes();
lengths();
