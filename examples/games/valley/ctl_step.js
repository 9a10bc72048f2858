// At 60 frames a second the hikers walk for ten seconds. At frame 90 the picture the room was drawn
// into is saved as valley.png in the save area.
function ctl_step() {
  this.frames += 1;
  if (this.frames == 90) surface_save(application_surface, "valley.png");
  if (this.frames == 600) game_end();
}
