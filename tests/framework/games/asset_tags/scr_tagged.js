function scr_tagged() {
  return "tagged";
}
