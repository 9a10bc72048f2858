// The menu: a panel tree laid out from a JSON text at 320 x 240, a debug view over the game's
// settings, and what the runtime answers about the system, its speed and the menu's tags.
function menuText() {
  return `{
  "name": "menu", "width": 320, "height": 240, "padding": 12, "gap": 8, "flexDirection": "column",
  "nodes": [
    { "name": "title", "height": 36, "marginHorizontal": "12.5%" },
    { "name": "buttons", "flexGrow": 1, "flexDirection": "row", "flexWrap": "wrap", "gap": 8,
      "nodes": [
        { "name": "play", "width": "45%", "height": 40 },
        { "name": "options", "width": "45%", "height": 40 },
        { "name": "credits", "width": "45%", "height": 40 },
        { "name": "quit", "width": "45%", "height": 40 } ] },
    { "name": "footer", "height": 24, "flexDirection": "row", "justifyContent": "space-evenly",
      "nodes": [ { "name": "back", "width": 60 }, { "name": "next", "width": 60 } ] } ]
  }`;
}

function show(label, value) {
  show_debug_message(`${label}: ${value}`);
}

// Every node of the tree, parents before children, with its place in the room.
function gather(node, depth, into) {
  const place = flexpanel_node_layout_get_position(node, false);
  const count = flexpanel_node_get_num_children(node);
  into.push({ name: flexpanel_node_get_name(node), depth, leaf: count == 0, left: place.left, top: place.top,
              width: place.width, height: place.height });
  for (let i = 0; i < count; i++) gather(flexpanel_node_get_child(node, i), depth + 1, into);
  return into;
}

function menu_create() {
  this.frames = 0;
  this.presses = 0;
  this.root = flexpanel_create_node(menuText());
  flexpanel_calculate_layout(this.root, 320, 240, 1);
  this.boxes = gather(this.root, 0, []);
  for (const box of this.boxes)
    show("  ".repeat(box.depth) + box.name, `${box.left}, ${box.top}, ${box.width} x ${box.height}`);
  show("title margin", flexpanel_node_get_struct(flexpanel_node_get_child(this.root, "title")).marginHorizontal);

  settings = { music: 1, hints: 0 };
  dbg_view("Menu settings", true, 8, 8, 220, 140);
  dbg_section("Sound");
  dbg_checkbox(ref_create(settings, "music"));
  dbg_checkbox(ref_create(settings, "hints"), "Show hints");
  dbg_button("Press", () => { this.presses++; });
  show_debug_overlay(true);

  show("os_type is os_linux", os_type == os_linux);
  show("os_browser", os_browser == browser_not_a_browser ? "not a browser" : os_browser);
  show("os_version", os_version);
  show("config", os_get_config());
  show("speed in fps", game_get_speed(gamespeed_fps));
  game_set_speed(30, gamespeed_fps);
  show("speed in microseconds", game_get_speed(gamespeed_microseconds));
  game_set_speed(60, gamespeed_fps);
  show("menu tags", asset_get_tags(obj_menu));
  show("menu has ui", asset_has_tags(obj_menu, "ui"));
  asset_add_tags(obj_menu, "panels");
  show("menu has panels", asset_has_tags(obj_menu, "panels"));
}
