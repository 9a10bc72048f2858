// The wave's event at 0.5 s, with the data it carries.
function rig_event() {
  const keys = ["name", "track", "integer", "float", "string"];
  show_debug_message(`step ${globalThis.steps}: event ` +
    keys.map((key) => `${key} ${ds_map_find_value(event_data, key)}`).join(", "));
}
