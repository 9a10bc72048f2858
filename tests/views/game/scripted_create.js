// room_get_info reports each layer's begin and end scripts, -1 for none.
function scripted_create() {
  layer_script_begin("Scripted", dr_begin);
  for (const layer of room_get_info(globalThis.room).layers)
    show_debug_message(`${layer.name}: begin ${layer.beginScript == dr_begin ? "dr_begin" : layer.beginScript}, end ${layer.endScript}`);
}
