// Step 20 swaps the hand in on the lower arm; step 30 reports the lower bone, the slots under a
// point on the upper arm (turned 45 degrees to the left by then) and whether a rectangle there
// meets the rig's hit box; step 40 mixes into
// the rest pose; the game ends at step 61, once frame 60 is drawn.
function rig_step() {
  const step = ++globalThis.steps;
  if (step == 20) {
    skeleton_attachment_set("lower", "hand");
    show_debug_message(`step 20: lower shows ${skeleton_attachment_get("lower")}`);
  }
  if (step == 30) {
    // To 0.01, without a sign on what rounds to zero (a missing value shows as it is).
    const fixed = (v) => (typeof v == "number" ? (Math.abs(v) < 0.005 ? 0 : v).toFixed(2) : String(v));
    const state = ds_map_create();
    skeleton_bone_state_get("lower", state);
    show_debug_message(`step 30: lower at (${fixed(ds_map_find_value(state, "worldX"))}, ` +
      `${fixed(ds_map_find_value(state, "worldY"))}) angle ${fixed(ds_map_find_value(state, "worldAngleX"))}, ` +
      `parent ${ds_map_find_value(state, "parent")}`);
    ds_map_destroy(state);
    const slots = ds_list_create();
    skeleton_find_slot(this.x - 10, this.y - 10, slots);
    const names = [];
    for (let i = 0; i < ds_list_size(slots); i++) names.push(ds_list_find_value(slots, i));
    ds_list_destroy(slots);
    show_debug_message(`step 30: slots at the upper arm [${names.join(", ")}]`);
    const near = collision_rectangle(this.x - 20, this.y - 14, this.x - 4, this.y - 8, obj_rig, true, false);
    const far = collision_rectangle(this.x + 40, this.y - 60, this.x + 50, this.y - 50, obj_rig, true, false);
    show_debug_message(`step 30: rectangle on the arm meets the rig ${near == this.id}, far away ${far == noone}`);
  }
  if (step == 40) {
    skeleton_animation_set("rest", true);
    show_debug_message(`step 40: playing ${skeleton_animation_get_ext(0)}`);
  }
  if (step == 61) game_end();
}
