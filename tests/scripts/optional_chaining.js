// Optional chains and the nullish operator: a nullish value before ?. ends the whole chain with
// undefined; ?? takes its right side only for null and undefined.
function nullish() {
  const values = [null, undefined, 0, "", false, NaN, "x"];
  const out = [];
  for (const v of values) out.push(v ?? "right");
  show_debug_message(out);
  let calls = 0;
  const side = () => {
    calls++;
    return "side";
  };
  show_debug_message(1 ?? side());
  show_debug_message(null ?? side());
  show_debug_message(calls);
  show_debug_message(null ?? undefined ?? 3);
  show_debug_message((false && true) ?? "kept false");
  let n = null;
  if (n ?? true) show_debug_message("if took the right side");
  if (!(0 ?? true)) show_debug_message("0 is not nullish");
  let count = 0;
  while ((n ?? 0) < 3) n = (n ?? 0) + 1;
  show_debug_message(n);
  for (let i = 0; i < 2; i++) count = (count ?? 10) + 1;
  show_debug_message(count);
}
nullish();

function members() {
  const o = { a: { b: { c: 7 } }, none: null, list: [10, 20] };
  show_debug_message(o?.a.b.c);
  show_debug_message(o.none?.b.c.d);
  show_debug_message(o.missing?.b);
  show_debug_message(o.a?.b?.c);
  show_debug_message(o.a?.x?.c);
  show_debug_message(o.list?.[1]);
  let k = 0;
  const keyOf = () => {
    k++;
    return "a";
  };
  show_debug_message(o.none?.[keyOf()]);
  show_debug_message(o?.[keyOf()].b.c);
  show_debug_message(k);
  // Parentheses end the chain: what follows reads a property of undefined (an Error in korvel, a
  // TypeError in JavaScript).
  try {
    show_debug_message((o.none?.b).c);
  } catch (e) {
    show_debug_message(e instanceof Error);
  }
  // ?. skips only a nullish value: reading on through a missing property still raises.
  try {
    show_debug_message(o.a?.nope.c);
  } catch (e) {
    show_debug_message(e instanceof Error);
  }
  let x = 5;
  x = o.none?.b;
  show_debug_message(x === undefined);
  x = o.none?.b ?? "default";
  show_debug_message(x);
}
members();

function calls() {
  const counter = {
    n: 1,
    bump(by) {
      this.n += by;
      return this.n;
    },
  };
  show_debug_message(counter.bump?.(2));
  show_debug_message(counter?.bump(3));
  show_debug_message(counter.nothing?.(4));
  let evaluated = 0;
  const arg = () => ++evaluated;
  show_debug_message(counter.nothing?.(arg(), arg()));
  show_debug_message(evaluated);
  let f = null;
  show_debug_message(f?.(arg()));
  f = (a, b) => a + b;
  show_debug_message(f?.(arg(), 10));
  const args = [1, 2];
  show_debug_message(f?.(...args));
  const holder = null;
  show_debug_message(holder?.f(arg()).g.h());
  show_debug_message(evaluated);
  // A value that is not nullish is called, and raises when it is no function.
  const notCallable = 3;
  try {
    notCallable?.();
  } catch (e) {
    show_debug_message(e instanceof TypeError);
  }
  try {
    counter.missing.call?.();
  } catch (e) {
    show_debug_message(e instanceof Error);
  }
}
calls();

// Chains inside keys and arguments are chains of their own.
function nested() {
  const o = { k: "a", a: 1, f: (v) => v ?? "none" };
  const none = undefined;
  show_debug_message(o?.[none?.k ?? o.k]);
  show_debug_message(o.f?.(none?.x));
  show_debug_message(o.f?.(o?.a));
  const table = [{ p: { q: 1 } }, null, { p: null }];
  const out = [];
  for (const row of table) out.push(row?.p?.q ?? -1);
  show_debug_message(out);
}
nested();

// A chain in parentheses still calls its method on the object it was read from.
function parens() {
  const o = { k: 3, m() { return this.k; }, inner: { k: 4, m() { return this.k; } } };
  show_debug_message((o?.m)());
  show_debug_message((o.inner?.m)());
  show_debug_message((o?.["m"])());
  show_debug_message((o.none?.m)?.());
  let evaluated = 0;
  try {
    (o.none?.inner.m)(++evaluated);
  } catch (e) {
    show_debug_message(e instanceof TypeError);
  }
  show_debug_message(evaluated);
  function args() {
    return (arguments?.[0])?.() ?? arguments.length;
  }
  show_debug_message(args(() => "called"));
  show_debug_message(args(undefined, 1));
}
parens();

// In a generator the chain and its skipped part may cross a yield.
function* walk(o) {
  const v = o?.[yield "key"];
  yield v ?? "nothing";
}
function generators() {
  const a = walk({ k: 42 });
  a.next();
  show_debug_message(a.next("k").value);
  const b = walk(null);
  show_debug_message(b.next().value);
  show_debug_message(b.next().value);
}
generators();

// At the top level too.
const top = { inner: { v: "top" } };
show_debug_message(top?.inner?.v);
show_debug_message(top.nothing?.v ?? "top default");
