// The arm waves on track 0 and mixes into its rest pose over a quarter second when told to.
function rig_create() {
  skeleton_animation_mix("wave", "rest", 0.25);
  skeleton_animation_set("wave", true);
  const animations = ds_list_create();
  skeleton_animation_list(spr_arm, animations);
  const names = [];
  for (let i = 0; i < ds_list_size(animations); i++) names.push(ds_list_find_value(animations, i));
  ds_list_destroy(animations);
  show_debug_message(`rig animations ${names.join(", ")}, playing ${skeleton_animation_get_ext(0)}`);
  globalThis.steps = 0;
}
