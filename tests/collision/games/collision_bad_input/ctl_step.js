// Every collision built-in and variable given values of the wrong kind, not-a-number, infinities and
// the ends of the 32-bit range: each call gives a result or a script error, never a crash.

function shown(v) {
  if (typeof v == "object" && v !== null) return v.tag ?? "object";
  return `${v}`;
}
// A refused argument shows as such and a raised error as its kind; the texts are the other games'
// business.
function outcome(f) {
  try {
    return shown(f());
  } catch (e) {
    return typeof e == "string" ? (e.startsWith("argument") ? "<refused>" : `<${e}>`) : `<${e.name}>`;
  }
}

function ctl_step() {
  const kBad = [NaN, Infinity, -Infinity, -2147483648, 2147483648, 1e300, -1e300, "s", undefined, {}, []];
  // Argument kinds: r a real, o a target, b a bool, l a list. Each built-in is called once with
  // every real set to one bad value and once with the target set to it.
  const kBuiltins = [
    ["place_empty", "rro"], ["place_free", "rr"], ["place_meeting", "rro"], ["place_snapped", "rr"],
    ["position_empty", "rr"], ["position_meeting", "rro"], ["position_destroy", "rr"],
    ["collision_point", "rrobb"], ["collision_point_list", "rrobblb"],
    ["collision_rectangle", "rrrrobb"], ["collision_rectangle_list", "rrrrobblb"],
    ["collision_circle", "rrrobb"], ["collision_circle_list", "rrrobblb"],
    ["collision_ellipse", "rrrrobb"], ["collision_ellipse_list", "rrrrobblb"],
    ["collision_line", "rrrrobb"], ["collision_line_list", "rrrrobblb"],
    ["instance_place", "rro"], ["instance_place_list", "rrolb"], ["instance_position", "rro"],
    ["instance_position_list", "rrolb"], ["instance_activate_region", "rrrrb"], ["instance_deactivate_region", "rrrrbb"],
  ];
  const wall = instance_create_depth(40, 40, 0, obj_wall, { tag: "wall" });
  const ring = instance_create_depth(60, 40, 0, obj_ring, { tag: "ring" });
  const probe = instance_create_depth(48, 48, 0, obj_probe, { tag: "probe" });
  const list = ds_list_create();
  const sane = { r: 50, o: -3, b: true, l: list };
  for (const [name, kinds] of kBuiltins) {
    const f = globalThis[name];
    for (const slot of ["r", "o"]) {
      if (!kinds.includes(slot)) continue;
      const results = kBad.map((bad) => outcome(() => f.call(probe, ...[...kinds].map((k) => (k == slot ? bad : sane[k])))));
      show_debug_message(`${name} with a bad ${slot == "r" ? "real" : "target"}: ${results.join(" | ")}`);
    }
    // Bools of every kind are converted, not refused.
    if (kinds.includes("b"))
      show_debug_message(`${name} with odd bools: ${kBad.map((bad) => outcome(() => f.call(probe, ...[...kinds].map((k) => (k == "b" ? bad : sane[k]))))).join(" | ")}`);
    instance_activate_all();
  }
  show_debug_message(`position_change with a bad target: ${kBad.map((bad) => outcome(() => position_change(50, 50, bad, false))).join(" | ")}`);
  show_debug_message(`position_change at a bad place: ${kBad.map((bad) => outcome(() => position_change(bad, bad, obj_probe, false))).join(" | ")}`);

  // The caller itself at places no box can hold: every query still answers.
  for (const [x, y] of [[NaN, 0], [Infinity, -Infinity], [-2147483648, 2147483647], [1e300, -1e300], [3e38, -3e38]]) {
    probe.x = x;
    probe.y = y;
    const answers = [
      place_free.call(probe, x, y), place_empty.call(probe, x, y), place_meeting.call(probe, x, y, -3),
      place_snapped.call(probe, 16, 16), position_empty(x, y), shown(instance_place.call(probe, 40, 40, -3)),
      shown(collision_point(x, y, -3, true, false)), shown(collision_line(x, y, 50, 50, -3, true, false)),
      shown(collision_circle(x, y, x, -3, true, false)), shown(collision_ellipse(60, 40, x, y, ring, true, false)),
      collision_rectangle_list(x, y, 50, 50, -3, true, false, list, true),
    ];
    show_debug_message(`the probe at (${x}, ${y}): box ${probe.bbox_left} ${probe.bbox_top} ${probe.bbox_right} ${probe.bbox_bottom}; ${answers.join(" ")}`);
  }
  probe.x = 48;
  probe.y = 48;

  for (const bad of kBad) {
    const set = outcome(() => { probe.solid = bad; return probe.solid; });
    show_debug_message(`solid = ${shown(bad)}: ${set}`);
  }
  for (const name of ["solid", "bbox_left", "bbox_top", "bbox_right", "bbox_bottom"]) {
    const d = Object.getOwnPropertyDescriptor(obj_probe, name);
    show_debug_message(`${name} of a struct: ${outcome(() => d.get.call({}))}; of a number: ${outcome(() => d.get.call(5))}; set on a struct: ${outcome(() => d.set ? d.set.call({}, true) : "no setter")}`);
  }
  game_end(0);
}
