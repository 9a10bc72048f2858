function show(label, f) {
  try {
    show_debug_message(`${label}: ${f()}`);
  } catch (e) {
    show_debug_message(`${label}: ${e instanceof Error ? e.message : e}`);
  }
}

function describe(s) {
  const frames = sprite_get_info(s).frames.map((f) => `${f.x}+${f.w}x${f.h}`).join(" ");
  return `number ${sprite_get_number(s)}, ${sprite_get_width(s)} x ${sprite_get_height(s)}, origin ${sprite_get_xoffset(s)},${sprite_get_yoffset(s)}, frames ${frames}`;
}

function ctl_create() {
  // The strip lies in the save area: 96 x 32 pixels.
  for (const n of [3, 0, 1, 5]) show(`strip in ${n}`, () => describe(sprite_add("strip96.png", n, false, false, 16, 16)));
  show("strip in 2147483647", () => { const s = sprite_add("strip96.png", 2147483647, false, false, 0, 0); return `number ${sprite_get_number(s)}, width ${sprite_get_width(s)}`; });
  // Files beside the game are found when the save area has none.
  show("bundled", () => describe(sprite_add("bundled.png", 2, false, false, 0, 0)));
  const refused = ["http://example.com/a.png", "https://example.com/a.png", "bad.png", "missing.png",
    "../sprite_runtime.wad.data/outside.png"];
  for (const name of refused) show(`sprite_add ${name}`, () => sprite_add(name, 1, false, false, 0, 0));

  // Copies of a game-file sprite share its frames and cannot take merged ones.
  const strip = sprite_add("strip96.png", 3, false, false, 0, 0);
  const copy = sprite_duplicate(spr_five);
  show("duplicate of spr_five", () => describe(copy));
  show("merge into it", () => sprite_merge(copy, strip));
  show("merge from it", () => sprite_merge(strip, copy));
  const two = sprite_add("strip96.png", 2, false, false, 0, 0);
  sprite_assign(spr_five, two);
  show("spr_five after assigning two frames", () => describe(spr_five));
  sprite_assign(two, two);
  show("assigned to itself", () => describe(two));
  sprite_merge(two, two);
  show("merged with itself", () => describe(two));
  sprite_merge(strip, two);
  show("three merged with four", () => describe(strip));
  show("duplicate of the merged", () => describe(sprite_duplicate(strip)));

  // The calling instance's frame: image_index 2.7 is frame 2 of three 32-pixel cells.
  this.sprite_index = sprite_add("strip96.png", 3, false, false, 0, 0);
  this.image_speed = 0;
  this.image_index = 2.7;
  show("uvs of frame -1", () => sprite_get_uvs(this.sprite_index, -1).join(" "));
  show("uvs of frame 1", () => sprite_get_uvs(this.sprite_index, 1).join(" "));

  // Asynchronous loads read the game's folder only and fill the sprite at the next step.
  this.ext = sprite_add_ext("bundled.png", 3, 4, 5, true);
  show("sprite_add_ext before its event", () => describe(this.ext));
  const saveOnly = sprite_add_ext("strip96.png", 1, 0, 0, false);
  show("sprite_add_ext of a save-area file", () => sprite_get_number(saveOnly));
  show("sprite_add_ext of a web address", () => sprite_get_number(sprite_add_ext("http://example.com/a.png", 1, 0, 0, false)));
  const gone = sprite_add_ext("bundled.png", 2, 0, 0, false);
  sprite_delete(gone);
  show("deleted before its event", () => sprite_exists(gone));
  this.bad = sprite_add_ext("bad_bundled.png", 1, 0, 0, false);
  this.steps = 0;
}
