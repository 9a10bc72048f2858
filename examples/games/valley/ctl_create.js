// The controller counts frames, shows the whole picture small in a corner and saves it once.
function ctl_create() {
  this.frames = 0;
}
