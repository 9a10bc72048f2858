function show_record(r) {
  show_debug_message(`  ${r.object_index} at ${r.x}, ${r.y} colour ${r.colour} angle ${r.angle} xscale ${r.xscale} code ${r.creation_code} ${r.pre_creation_code}`);
}

function ctl_step() {
  this.steps = (this.steps ?? 0) + 1;
  if (this.steps == 1) {
    show_debug_message(`next of last: ${room_next(rm_last)}, previous of first: ${room_previous(rm_main)}`);
    show_debug_message(`next of first is second: ${room_next(rm_main) == rm_second}, first ${globalThis.room_first == rm_main}, last ${globalThis.room_last == rm_last}`);
    show_debug_message(`room ${room_get_name(globalThis.room)} ${globalThis.room_width} x ${globalThis.room_height}`);
    globalThis.room_width = 300.5;
    show_debug_message(`room_width 300.5: ${globalThis.room_width}`);
    globalThis.room_width = 301.5;
    show_debug_message(`room_width 301.5: ${globalThis.room_width}`);

    const info = room_get_info(rm_main);
    show_debug_message(`info: ${Object.keys(info).join(", ")}`);
    show_debug_message(`creationCode is a function: ${typeof info.creationCode == "function"}, views ${info.views.length}`);
    for (const r of info.instances) show_record(r);
    const brief = room_get_info(rm_main, false, true, false);
    show_debug_message(`brief: ${Object.keys(brief).join(", ")}`);

    const id = room_instance_add(rm_second, 10.7, NaN, obj_thing);
    show_debug_message(`added record ${id > 100000 ? "with a new id" : id}`);
    for (const r of room_get_info(rm_second).instances) show_record(r);

    try { globalThis.room = 3; } catch (e) { show_debug_message(`room = 3: ${e.message}`); }
    try { room_get_info(-1); } catch (e) { show_debug_message(`room_get_info(-1): ${e.message}`); }
    show_debug_message(`duplicate of -1: ${room_duplicate(-1)}, camera ${room_get_camera(rm_main, 8)}`);
    this.dup = room_duplicate(rm_main);
    show_debug_message(`duplicate: "${room_get_name(this.dup)}" exists ${room_exists(this.dup)}, last ${globalThis.room_last == this.dup}`);
    globalThis.room = rm_second;
  } else if (this.steps == 2) {
    show_debug_message(`now in ${room_get_name(globalThis.room)}, persistent reads ${globalThis.room_persistent}`);
    room_instance_clear(rm_second);
    show_debug_message(`records after clear: ${room_get_info(rm_second).instances.length}`);
    room_goto_next();
  } else if (this.steps == 3) {
    show_debug_message(`now in ${room_get_name(globalThis.room)}`);
    room_goto(this.dup);
  } else if (this.steps == 4) {
    show_debug_message(`in the duplicate: ${globalThis.room == this.dup}, ${globalThis.room_width} x ${globalThis.room_height}`);
    game_end();
  }
}
