// Read and write sites remember where they found a property by the object's layout. A proxy is
// answered by its traps (or its target) at every such site, whatever the site saw before: an
// ordinary object laid out like a proxy's own internal properties, another proxy, or the same
// proxy before its handler changed.
function read(o) { return o["[[ProxyTarget]]"]; }
function write(o, v) { o["[[ProxyHandler]]"] = v; }
function readX(o) { return o.x; }
function writeX(o, v) { o.x = v; }
const hidden = (o, k, v) => Object.defineProperty(o, k, { value: v, writable: true, configurable: true, enumerable: false });
const lookalike = {};
hidden(lookalike, "[[ProxyTarget]]", "own target");
hidden(lookalike, "[[ProxyHandler]]", "own handler");

const reads = new Proxy({}, { get(target, key) { return `trap read ${key}`; } });
const writes = [];
const logged = new Proxy({}, {
  set(target, key, value) {
    writes.push(`${key}=${value}`);
    return true;
  },
});
for (const o of [lookalike, reads, lookalike, reads]) show_debug_message(read(o));
for (const o of [lookalike, logged, lookalike, logged]) write(o, "w");
show_debug_message(`${writes} ${lookalike["[[ProxyHandler]]"]}`);
// The proxy still works: the writes did not reach its own slots.
writeX(logged, 1);
show_debug_message(`${writes.length} writes`);

// Two proxies of one layout at one site, one with a get trap and one without, each answered for
// itself; a trap added to the handler later takes effect at once.
const handler = {};
const one = new Proxy({ x: "target one" }, { get() { return "trap one"; } });
const two = new Proxy({ x: "target two" }, handler);
const seen = [];
for (const o of [one, two, one, two]) seen.push(readX(o));
handler.get = () => "trap two";
seen.push(readX(two));
delete handler.get;
seen.push(readX(two));
show_debug_message(seen.join(", "));

// An ordinary object in front of the proxy: what it lacks comes from the proxy through the proxy's
// own internal methods, each time.
const base = new Proxy({ x: "from target" }, {});
const heirs = [Object.create(base), Object.create(base)];
for (const o of heirs) show_debug_message(readX(o));
base["x"] = "changed";
for (const o of heirs) show_debug_message(readX(o));
