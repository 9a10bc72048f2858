// The asset and tag built-ins over the resources of this game: lists by kind, names, and tags from
// the game file and added at run time.
function nameOf(asset) {
  const named = [
    ["spr_a", spr_a], ["spr_b", spr_b], ["ts_ground", ts_ground], ["ts_water", ts_water],
    ["pth_line", pth_line], ["obj_ctl", obj_ctl], ["obj_other", obj_other], ["rm_main", rm_main],
    ["rm_spare", rm_spare], ["ctl_create", ctl_create], ["scr_tagged", scr_tagged],
  ];
  for (const [name, value] of named) if (value === asset) return name;
  return "<" + typeof asset + " " + string(asset) + ">";
}

function names(list) {
  return "[" + list.map(nameOf).join(", ") + "]";
}

function show(label, value) {
  show_debug_message(`${label}: ${value}`);
}

function raised(f) {
  try {
    f();
    return "nothing raised";
  } catch (e) {
    return typeof e === "string" ? e : e.name + ": " + e.message;
  }
}

function ctl_create() {
  // Lists by kind.
  show("objects", names(asset_get_ids(asset_object)));
  show("sprites", names(asset_get_ids(asset_sprite)));
  show("rooms", names(asset_get_ids(asset_room)));
  show("tiles", names(asset_get_ids(asset_tiles)));
  show("4", names(asset_get_ids(4)));
  show("tiles and 4 the same", asset_get_ids(asset_tiles)[1] === asset_get_ids(4)[1]);
  show("paths", names(asset_get_ids(asset_path)));
  show("scripts", names(asset_get_ids(asset_script)));
  show("sounds, fonts, timelines, sequences", names(asset_get_ids(asset_sound)) + names(asset_get_ids(asset_font)) +
    names(asset_get_ids(asset_timeline)) + names(asset_get_ids(asset_sequence)));
  show("-1 and 14", names(asset_get_ids(-1)) + names(asset_get_ids(14)));
  show("a fresh array each call", asset_get_ids(asset_sprite) !== asset_get_ids(asset_sprite));
  show("bad type", raised(() => asset_get_ids("many")));

  // Names.
  show("index of spr_b", nameOf(asset_get_index("spr_b")));
  show("index of scr_tagged", nameOf(asset_get_index("scr_tagged")));
  const missing = asset_get_index("no_such_asset");
  show("index of an unknown name", `${missing} ${is_int32(missing)}`);
  show("index of a global that is no asset", asset_get_index("show_debug_message"));
  show("types", [asset_get_type("obj_ctl"), asset_get_type("spr_a"), asset_get_type("rm_spare"),
    asset_get_type("ts_water"), asset_get_type("pth_line"), asset_get_type("ctl_create"),
    asset_get_type("nothing")].join(" "));

  // Tags from the game file.
  show("tags of obj_ctl", asset_get_tags(obj_ctl));
  show("tags of scr_tagged by name", asset_get_tags("scr_tagged"));
  show("tags of obj_other", asset_get_tags(obj_other));
  show("ui assets", names(tag_get_asset_ids("ui", -1)));
  show("ui objects", names(tag_get_asset_ids(["ui"], asset_object)));
  show("ui or greeting names", tag_get_assets(["greeting", "ui"]));
  show("no tags", names(tag_get_asset_ids([], -1)) + string(tag_get_assets(7)));

  // Has and has any.
  show("has hero and ui", asset_has_tags(obj_ctl, ["hero", "ui"]));
  show("has hero and unknown", asset_has_tags(obj_ctl, ["hero", "never_used"]));
  show("has an empty list", asset_has_tags(obj_ctl, []));
  show("has any of numbers", asset_has_any_tag(obj_ctl, [1, 2]));
  show("has any of numbers and ui", asset_has_any_tag(obj_ctl, [1, "ui", undefined]));
  show("untagged has any", asset_has_any_tag(obj_other, "ui"));

  // Adding, removing, clearing.
  show("add boss", asset_add_tags(obj_other, "boss"));
  show("has boss", asset_has_tags(obj_other, "boss"));
  show("add boss again", asset_add_tags(obj_other, ["boss", ""]));
  show("boss assets", names(tag_get_asset_ids("boss", asset_object)));
  show("remove what it lacks", `${asset_remove_tags(obj_other, "ui")} ${asset_get_tags(obj_other)}`);
  show("remove hero", `${asset_remove_tags(obj_ctl, ["hero"])} ${asset_get_tags(obj_ctl)}`);
  show("clear", `${asset_clear_tags(obj_ctl)} ${asset_clear_tags(obj_ctl)} ${asset_get_tags(obj_ctl).length}`);
  show("clear untagged", asset_clear_tags(spr_a));

  // Numbers with an asset type; references ignore it.
  show("add by number", asset_add_tags(1, "second", asset_sprite));
  show("found by reference", asset_has_tags(spr_b, "second"));
  show("reference ignores the type", asset_has_tags(spr_b, "second", asset_room));
  show("tiles by number are backgrounds", `${asset_add_tags(0, "wet", asset_tiles)} ${asset_get_tags(ts_ground)} ` +
    names(tag_get_asset_ids("wet", asset_tiles)));
  show("number without a type", `${asset_add_tags(0, "lost")} ${asset_get_tags(0)}`);
  show("unknown name", `${asset_add_tags("no_such_asset", "lost")} ${asset_get_tags("no_such_asset")}`);

  // Bad arguments.
  show("struct as asset", raised(() => asset_add_tags({}, "x")));
  show("bool as asset", raised(() => asset_get_tags(true)));
  show("bad asset type", raised(() => asset_has_tags(0, "x", "sprite")));
  show("bad type of tag_get_asset_ids", raised(() => tag_get_asset_ids("x", {})));
  show("too few", raised(() => asset_add_tags(obj_ctl)));
  show("odd tags", `${asset_add_tags(spr_a, { length: 3 })} ${asset_add_tags(spr_a, null)}`);
  const sparse = [];
  sparse[4000000] = "far";
  show("sparse tags", `${asset_add_tags(spr_a, sparse)} ${asset_get_tags(spr_a)}`);
  game_end();
}
