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
// The ds built-ins that dsops.js calls, over Map and arrays; a map's walk follows insertion order.
{
  const walkOf = (m) => {
    if (!m.keys) {
      m.keys = [...m.map.keys()];
      m.at = new Map(m.keys.map((k, i) => [k, i]));
    }
    return m;
  };
  Object.assign(globalThis, {
    ds_map_create: () => ({ map: new Map(), keys: null, at: null }),
    ds_map_add: (m, k, v) => {
      if (m.map.has(k)) return false;
      m.map.set(k, v);
      m.keys = null;
      return true;
    },
    ds_map_find_value: (m, k) => m.map.get(k),
    ds_map_delete: (m, k) => { if (m.map.delete(k)) m.keys = null; },
    ds_map_size: (m) => m.map.size,
    ds_map_destroy: (m) => m.map.clear(),
    ds_map_find_first: (m) => walkOf(m).keys[0],
    ds_map_find_next: (m, k) => { walkOf(m); const i = m.at.get(k); return i === undefined ? undefined : m.keys[i + 1]; },
    ds_list_create: () => [],
    ds_list_add: (l, ...v) => { l.push(...v); },
    ds_list_find_value: (l, i) => l[i],
    ds_list_find_index: (l, v) => l.indexOf(v),
    ds_list_sort: (l, up) => { l.sort((a, b) => (up ? a - b : b - a)); },
    ds_list_destroy: (l) => { l.length = 0; },
    ds_grid_create: (w, h) => ({ w, cells: new Array(w * h).fill(0) }),
    ds_grid_set: (g, x, y, v) => { g.cells[x + y * g.w] = v; },
    ds_grid_get: (g, x, y) => g.cells[x + y * g.w],
    ds_grid_destroy: (g) => { g.cells = []; },
  });
}
