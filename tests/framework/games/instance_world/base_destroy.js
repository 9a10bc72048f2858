function base_destroy() {
  const name = Object.keys(this).includes("tag") ? this.tag : "untagged";
  show_debug_message(`${name} Destroy`);
  // Destroying an instance makes another of the same object while the destroy walks its list.
  if (this.spawn) instance_create_depth(0, 0, 0, obj_base, { tag: `${this.tag}+` });
}
