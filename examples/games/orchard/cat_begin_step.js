// The cat at home asks for attention once.
function cat_begin_step() {
  if (this.fed) return;
  this.fed = true;
  show_debug_message("The cat is fed.");
}
