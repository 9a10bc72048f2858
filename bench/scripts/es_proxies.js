// Proxies: reads and writes through get and set traps that forward to the target, and through a
// proxy without traps, which forwards by itself.
const target = { x: 0, y: 1 };
const traced = new Proxy(target, {
  get(t, k, r) {
    return t[k];
  },
  set(t, k, v, r) {
    t[k] = v;
    return true;
  },
});
const bare = new Proxy({ x: 0 }, {});
let total = 0;
for (let i = 0; i < 300000; i++) {
  traced.x = i % 1000;
  total = (total + traced.x + traced.y) % 1000003;
  bare.x = total;
  total = (total + bare.x) % 1000003;
}
show_debug_message(total);
