// Tagged templates: the tag gets one frozen strings array per call site, with a frozen raw array,
// the same object each time the site runs; an invalid escape cooks to undefined.
function strings(s) { return s; }
const sites = [];
for (let i = 0; i < 3; i++) sites.push(strings`a${i}b`);
console.log(`${sites[0] === sites[1]} ${sites[1] === sites[2]}`);
const other = strings`a${0}b`;
console.log(`another site: ${other === sites[0]}`);

// A function evaluated twice still has one site.
const again = () => strings`x`;
console.log(`same site across calls: ${again() === again()}`);

const s = sites[0];
console.log(`${Object.isFrozen(s)} ${Object.isFrozen(s.raw)} ${s.length} ${s.raw.length}`);
console.log(`raw hidden: ${Object.keys(s).join(",")} ${Object.getOwnPropertyDescriptor(s, "raw").enumerable}`);

// Cooked and raw texts; substitutions are passed as they are, not turned into text.
function show(parts, ...values) {
  return parts.map((p, i) => `[${p === undefined ? "undefined" : p}|${parts.raw[i]}]`).join("") +
    values.map((v) => typeof v).join(",");
}
console.log(show`one\ttwo${1}\u0041${{}}`);
console.log(show`bad \unicode and \x1 ${null} ok`);

// String.raw joins the raw texts with the substitutions.
console.log(String.raw`a\n${1}b\u{41}`);

// A tag read from an object is called with the object as this.
const obj = {
  prefix: ">",
  tag(parts, v) { return `${this.prefix}${parts[0]}${v}`; },
};
console.log(obj.tag`value ${42}`);

// The tag is evaluated before the substitutions, and those in order.
const order = [];
const pick = () => { order.push("tag"); return (p, a, b) => `${a}${b}`; };
const sub = (v) => { order.push(`sub ${v}`); return v; };
console.log(`${pick()`${sub(1)}-${sub(2)}`} ${order.join(",")}`);

// Writing to the frozen arrays fails quietly outside strict code and leaves them unchanged.
function tryWrite(parts) {
  try { parts[0] = "changed"; } catch (e) { return e.name; }
  return parts[0];
}
console.log(tryWrite`kept`);
