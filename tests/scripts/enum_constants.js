// The engine's enum constants are global 64-bit integers (printed without a fraction, and exact in
// arithmetic); their families are empty objects.
show_debug_message(ev_step);
show_debug_message(ev_draw_begin);
show_debug_message(c_silver);
show_debug_message(seqdir_left);
show_debug_message(os_llvm_linux);
show_debug_message(gp_axis_orientation_w - gp_face1);
show_debug_message(ev_user0 + 5 === ev_user5);
show_debug_message(c_red === 255);
show_debug_message(typeof vk_divide);
show_debug_message(typeof TWPrimitve);
show_debug_message(Object.keys(TWEvent).length);
