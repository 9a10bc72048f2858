// The layer built-ins over the layers a room record gives: backgrounds and sprite elements read
// from the record, instances found, added and destroyed by layer, and the layer target room.
function ctl_step() {
  this.steps = (this.steps ?? 0) + 1;
  if (this.steps == 1) {
    show_debug_message(`layers: ${layer_get_all().map(id => layer_get_name(id)).join(", ")}`);
    const sky = layer_background_get_id("sky");
    show_debug_message(`Sky background ${sky == layer_get_all_elements("Sky")[0]}, blend ${layer_background_get_blend(sky)}, alpha x 255 ${(layer_background_get_alpha(sky) * 255 + 0.5) | 0}`);
    show_debug_message(`  sprite ${layer_background_get_sprite(sky) == spr_tree}, htiled ${layer_background_get_htiled(sky)}, speed ${layer_background_get_speed(sky)}`);
    const made = layer_background_create("Sky", spr_tree);
    show_debug_message(`created: get_id still finds the record's ${layer_background_get_id("Sky") == sky}, blend ${layer_background_get_blend(made)}`);

    const tree = layer_sprite_get_id("Instances", "TREE");
    show_debug_message(`tree on Decor: ${layer_get_element_layer(tree) == layer_get_id("Decor")}, exists via Upper ${layer_sprite_exists("Upper", tree)}`);
    show_debug_message(`  xscale ${layer_sprite_get_xscale(tree)}, blend ${layer_sprite_get_blend(tree)}, alpha ${layer_sprite_get_alpha(tree)}, x ${layer_sprite_get_x(tree)}`);

    show_debug_message(`Instances has obj_base (by a child): ${layer_has_instance("Instances", obj_base)}, obj_other ${layer_has_instance("Instances", obj_other)}`);
    show_debug_message(`Upper has inst_b: ${layer_has_instance("Upper", inst_b)}, Instances has it: ${layer_has_instance("Instances", inst_b)}`);
    const first = layer_get_all_elements("Upper")[0];
    show_debug_message(`element of Upper is inst_b: ${layer_instance_get_instance(first) == inst_b}`);

    layer_add_instance("Upper", inst_a);
    show_debug_message(`after adding inst_a: Upper ${layer_has_instance("Upper", inst_a)}, Instances ${layer_has_instance("Instances", inst_a)}, depth ${inst_a.depth}`);
    layer_depth("Upper", 40);
    show_debug_message(`Upper at 40: depth of inst_a ${inst_a.depth}, layers ${layer_get_all().map(id => layer_get_name(id)).join(", ")}`);

    layer_set_target_room(rm_other);
    layer_add_instance("Far", inst_c);
    show_debug_message(`recorded for rm_other: ${layer_get_all_elements("Far").length} element, target ${layer_get_target_room() == rm_other}`);
    layer_reset_target_room();
    show_debug_message(`inst_c stays on Instances: ${layer_has_instance("Instances", inst_c)}`);

    layer_script_begin("Sky", scr_layer_begin);
    show_debug_message(`begin script kept: ${layer_get_script_begin("Sky") == scr_layer_begin}, end ${layer_get_script_end("Sky")}`);

    layer_destroy_instances("Upper");
    show_debug_message(`Upper after destroy_instances: exists ${layer_exists("Upper")}, elements ${layer_get_all_elements("Upper").length}`);
  } else if (this.steps == 2) {
    show_debug_message(`inst_a exists ${instance_exists(inst_a)}, inst_b exists ${instance_exists(inst_b)}`);
    layer_add_instance("Control", inst_keeper);
    instance_create_layer(50, 0, "Instances", obj_base);
    layer_destroy("Instances");
    show_debug_message(`Instances destroyed: exists ${layer_exists("Instances")}, keeper exists ${instance_exists(inst_keeper)}`);
    // In rm_other the keeper's element comes after a sprite element, which its Destroy event removes.
    layer_set_target_room(rm_other);
    globalThis.far_sprite = layer_sprite_create("Far", 0, 0, spr_tree);
    layer_add_instance("Far", inst_keeper);
    layer_reset_target_room();
    room_goto(rm_other);
  } else if (this.steps == 3) {
    show_debug_message(`in rm_other: Far holds ${layer_get_all_elements("Far").map(e => layer_get_element_type(e)).join(", ")}`);
    layer_destroy_instances("Far");
    show_debug_message(`Far after destroy_instances: ${layer_get_all_elements("Far").length} elements, keeper exists ${instance_exists(obj_keeper)}`);
  } else if (this.steps == 4) {
    // The mover is destroyed first; its Destroy event destroys the layer and moves the partner to a
    // layer made afterwards, which takes the destroyed layer's place in the pool.
    const doomed = layer_create(6, "Doomed");
    globalThis.partner = instance_create_layer(0, 0, doomed, obj_other);
    instance_create_layer(0, 0, doomed, obj_mover);  // an instance made later comes first on its layer
    layer_destroy_instances(doomed);
    show_debug_message(`after the mover: partner exists ${instance_exists(partner)}, on Fresh ${layer_has_instance("Fresh", partner)}`);
  } else if (this.steps == 5) {
    game_end();
  }
}
