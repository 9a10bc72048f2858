// A second arm drawn straight from the sprite, a quarter second into its wave.
function ctl_draw() {
  draw_skeleton_time(spr_arm, "wave", "default", 0.25, 120, 110, 1, 1, 0, c_white, 1);
}
