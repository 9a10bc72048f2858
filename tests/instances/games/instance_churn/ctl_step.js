// Every frame the last frame's instances are destroyed and as many new ones made: 100200
// instances over 600 frames, with the same number alive after the first frame and at the end.
function ctl_step() {
  this.frames = (this.frames ?? 0) + 1;
  instance_destroy(obj_blob);
  for (let i = 0; i < 167; i++) instance_create_depth(i, this.frames % 100, 0, obj_blob);
  if (this.frames % 100 === 0) show_debug_message(`frame ${this.frames}: ${instance_number(obj_blob)} alive`);
  if (this.frames === 600) game_end(0);
}
