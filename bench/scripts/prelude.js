// Loaded with `node --jitless --require` so the benchmark scripts print the same way under node.
globalThis.show_debug_message = (x) => console.log(String(x));
// The string built-ins that kelstrings.js calls, over JavaScript strings (its text is ASCII).
globalThis.string_length = (s) => [...String(s)].length;
globalThis.string_char_at = (s, i) => String(s).charAt(Math.max(i, 1) - 1);
globalThis.string_ord_at = (s, i) => { const c = String(s).codePointAt(Math.max(i, 1) - 1); return c === undefined ? -1 : c; };
globalThis.ord = (s) => String(s).codePointAt(0) || 0;
globalThis.string_copy = (s, i, n) => (n > 0 ? String(s).substr(Math.max(i, 1) - 1, n) : "");
globalThis.string_pos = (sub, s) => (sub === "" ? 0 : String(s).indexOf(sub) + 1);
globalThis.string_pos_ext = (sub, s, start) => (start < 0 ? 0 : String(s).indexOf(sub, Math.max(start, 1) - 1) + 1);
globalThis.string_count = (sub, s) => {
  let n = 0;
  for (let at = s.indexOf(sub); sub !== "" && at >= 0; at = s.indexOf(sub, at + 1)) n++;
  return n;
};
globalThis.string_replace_all = (s, sub, by) => String(s).split(sub).join(by);
globalThis.string_upper = (s) => String(s).toUpperCase();
globalThis.string_repeat = (s, n) => String(s).repeat(Math.max(n, 0));
globalThis.string_split = (s, d) => String(s).split(d);
globalThis.string_join_ext = (d, a) => a.join(d);
globalThis.string_format = (x, total, decimals) => {
  const p = Math.max(decimals, 0);
  return x.toFixed(p).padStart(Math.max(total, 0) + p + (decimals > 0 ? 1 : 0));
};
// The maths and random built-ins that kelmath.js calls, with their snaps.
{
  const DEG = Math.PI / 180, RAD = 180 / Math.PI, EPS = 0.00001;
  const snap = (r) => (r <= EPS && r >= -EPS ? 0 : r);
  const snapFraction = (r) => (Math.abs(r - Math.trunc(r)) <= 0.0001 ? Math.trunc(r) : r);
  const wrap = (r, m) => (((r % m) + m) % m);
  Object.assign(globalThis, {
    floor: Math.floor, ceil: Math.ceil, abs: Math.abs, sqrt: Math.sqrt, power: Math.pow, ln: Math.log,
    sign: Math.sign, min: Math.min, max: Math.max,
    round: (x) => { const r = Math.round(x); return r - x === 0.5 && r % 2 !== 0 ? r - 1 : r; },
    dsin: (x) => snap(Math.sin(x * DEG)),
    dcos: (x) => snap(Math.cos(x * DEG)),
    arctan2: (y, x) => snap(Math.atan2(y, x)),
    point_direction: (x1, y1, x2, y2) => wrap(-Math.atan2(y2 - y1, x2 - x1), 2 * Math.PI) * RAD,
    point_distance: (x1, y1, x2, y2) => Math.sqrt((x2 - x1) ** 2 + (y2 - y1) ** 2),
    lengthdir_x: (len, dir) => snapFraction(len * Math.cos(dir * DEG)),
    lengthdir_y: (len, dir) => snapFraction(-(len * Math.sin(dir * DEG))),
    angle_difference: (a, b) => (wrap(a * DEG - b * DEG + Math.PI, 2 * Math.PI) - Math.PI) * RAD,
    lerp: (a, b, t) => a * (1 - t) + b * t,
    clamp: (v, lo, hi) => { const t = lo > v ? lo : v; return hi < t ? hi : t; },
    irandom: (n) => Math.floor(Math.random() * (n + 1)),
    random: (n) => Math.random() * n,
  });
}
