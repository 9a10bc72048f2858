// The in operator: own and inherited properties of any kind, and array elements.
class Shape {
  area() {
    return 0;
  }
}
const square = new Shape();
square.side = 2;
Object.defineProperty(square, "secret", { value: 1, enumerable: false });
show_debug_message("side" in square);
show_debug_message("secret" in square);
show_debug_message("area" in square);
show_debug_message("hasOwnProperty" in square);
show_debug_message("missing" in square);
const withUndefined = { nothing: undefined };
show_debug_message("nothing" in withUndefined);
delete withUndefined.nothing;
show_debug_message("nothing" in withUndefined);
const bare = Object.create(null);
bare.k = 1;
show_debug_message("k" in bare);
show_debug_message("toString" in bare);

// Array elements: present, holes, past the end; the key may be a number or its text.
const list = [10, , 30];
show_debug_message(0 in list);
show_debug_message(1 in list);
show_debug_message("2" in list);
show_debug_message(3 in list);
show_debug_message("length" in list);
show_debug_message("push" in list);
list[1] = undefined;
show_debug_message(1 in list);

// A function is an object too; anything else on the right is a TypeError.
function fn() {}
show_debug_message("prototype" in fn);
for (const right of [1, "text", true, null, undefined]) {
  try {
    show_debug_message("x" in right);
  } catch (e) {
    show_debug_message(e instanceof TypeError);
  }
}
// The left side is evaluated first.
let order = "";
function left() {
  order += "L";
  return "k";
}
function right() {
  order += "R";
  return { k: 1 };
}
show_debug_message(left() in right());
show_debug_message(order);
if ("side" in square && !("missing" in square)) show_debug_message("in a condition");

// The key converts as a property key: a symbol names itself, an object goes through toString,
// a fraction keeps its text.
function outcome(f) {
  try {
    return `${f()}`;
  } catch (e) {
    return `${e.name}: ${e.message}`;
  }
}
const tag = Symbol("tag");
show_debug_message(Symbol.iterator in []);
show_debug_message(tag in { [tag]: 1 });
show_debug_message(Symbol("tag") in { [tag]: 1 });
show_debug_message({ toString() { return "side"; } } in square);
show_debug_message(1.5 in { "1.5": 0 });

// A proxy answers with its has trap, which gets every key as a string; without a trap the
// question goes on to the target, through any number of proxies.
const keys = [];
const watched = new Proxy({ a: 1 }, {
  has(target, key) {
    keys.push(typeof key);
    return key === "b";
  },
});
show_debug_message(`${"a" in watched} ${"b" in watched} ${tag in watched} ${keys}`);
const chain = new Proxy(new Proxy(watched, {}), {});
show_debug_message(`${"b" in chain} ${"a" in new Proxy(new Proxy({ a: 1 }, {}), {})}`);
// An object whose prototype is a proxy asks the proxy for what it lacks itself.
const heir = Object.create(watched);
heir.own = 1;
show_debug_message(`${"own" in heir} ${"b" in heir} ${"a" in heir}`);
// A trap may not hide a property of a target that cannot grow; it may answer anything else.
const sealed = Object.preventExtensions({ kept: 1 });
const hiding = new Proxy(sealed, { has() { return false; } });
show_debug_message(outcome(() => "kept" in hiding));
show_debug_message(outcome(() => "other" in hiding));
// A trap that is not a function, a trap that throws, a revoked proxy and a chain over one.
show_debug_message(outcome(() => "a" in new Proxy({}, { has: 1 })));
show_debug_message(outcome(() => "a" in new Proxy({}, { has() { throw new RangeError("from the trap"); } })));
const revocable = Proxy.revocable({ a: 1 }, {});
const over = new Proxy(revocable.proxy, {});
show_debug_message(outcome(() => "a" in over));
revocable.revoke();
show_debug_message(outcome(() => "a" in revocable.proxy));
show_debug_message(outcome(() => "a" in over));
