function text(v) {
  if (Array.isArray(v)) return `[${v.map(text).join(", ")}]`;
  if (typeof v === "object" && v !== null) return `{${Object.keys(v).map((k) => `${k}: ${text(v[k])}`).join(", ")}}`;
  return `${v}`;
}

function show(label, f) {
  try {
    show_debug_message(`${label}: ${text(f())}`);
  } catch (e) {
    show_debug_message(`${label}: ${e instanceof Error ? `${e.name}: ${e.message}` : e}`);
  }
}

function ctl_create() {
  const s = spr_box;
  show("name", () => sprite_get_name(s));
  show("number, speed, type", () => [sprite_get_number(s), sprite_get_speed(s), sprite_get_speed_type(s)]);
  show("size and origin", () => [sprite_get_width(s), sprite_get_height(s), sprite_get_xoffset(s), sprite_get_yoffset(s)]);
  show("box", () => [sprite_get_bbox_left(s), sprite_get_bbox_top(s), sprite_get_bbox_right(s), sprite_get_bbox_bottom(s), sprite_get_bbox_mode(s)]);
  show("exists", () => [sprite_exists(s), sprite_exists(-1), sprite_exists(spr_plain)]);
  show("tpe, texture", () => [sprite_get_tpe(s), sprite_get_texture(s, 0)]);
  // Frames without a page answer the whole texture.
  show("uvs without a page", () => sprite_get_uvs(s, 1));
  show("info", () => sprite_get_info(s));
  // Frames on a texture page: trimmed to their opaque pixel.
  show("paged frames", () => sprite_get_info(spr_paged).frames);
  show("paged uvs of frame 1", () => sprite_get_uvs(spr_paged, 1));
  show("paged box", () => [sprite_get_bbox_left(spr_paged), sprite_get_bbox_top(spr_paged), sprite_get_bbox_right(spr_paged), sprite_get_bbox_bottom(spr_paged)]);
  // Packed masks count once a precise test has unpacked them.
  show("num_masks before a test", () => sprite_get_info(spr_masked).num_masks);
  show("a precise point test", () => typeof collision_point(100, 100, obj_masked, true, false) === "object");
  show("num_masks after it", () => sprite_get_info(spr_masked).num_masks);
  show("uvs without frames", () => sprite_get_uvs(spr_empty, 3));
  show("info without frames", () => sprite_get_info(spr_empty).frames);

  // Numbers still name sprites, with a warning unless they are -1.
  show("width of 0", () => sprite_get_width(0));
  show("width of -1", () => sprite_get_width(-1));
  show("width of 2.9", () => sprite_get_width(2.9));
  show("name of 99", () => sprite_get_name(99));
  show("a string", () => sprite_get_width("spr_box"));
  show("too few", () => sprite_get_width());
  show("NaN", () => sprite_get_width(NaN));
  show("Infinity", () => sprite_get_height(-Infinity));
  show("INT_MIN subimage", () => sprite_get_texture(spr_box, -2147483648));
  show("NaN subimage", () => sprite_get_uvs(spr_box, NaN));

  // Setters.
  sprite_set_offset(spr_plain, 2, -3);
  sprite_set_bbox(spr_plain, 3, 2, 1, 0);
  sprite_set_bbox_mode(spr_plain, 2);
  sprite_set_speed(spr_plain, 0.1, 1);
  show("after the setters", () => [sprite_get_xoffset(spr_plain), sprite_get_yoffset(spr_plain), sprite_get_bbox_left(spr_plain),
    sprite_get_bbox_bottom(spr_plain), sprite_get_bbox_mode(spr_plain), sprite_get_speed(spr_plain), sprite_get_speed_type(spr_plain)]);
  show("cache sizes", () => [sprite_set_cache_size(spr_plain, 4), sprite_set_cache_size_ext(spr_plain, 0, 4)]);
  show("flush, prefetch", () => [sprite_flush(spr_plain), sprite_prefetch(spr_plain)]);
  show("flush_multi of numbers", () => sprite_flush_multi([1, 2]));
  show("prefetch_multi of a sprite", () => sprite_prefetch_multi([1, spr_plain]));
  show("flush_multi of []", () => sprite_flush_multi([]));
  show("flush_multi of a number", () => sprite_flush_multi(3));

  // Unimplemented and refused.
  show("sprite_replace", () => sprite_replace(spr_plain, "x.png", 1, false, false, 0, 0));
  show("sprite_save", () => sprite_save(spr_plain, 0, "x.png"));
  show("sprite_save_strip", () => sprite_save_strip(spr_plain, "x.png"));
  show("sprite_set_alpha_from_sprite", () => sprite_set_alpha_from_sprite(spr_plain, spr_box));
  show("duplicate a skeleton", () => sprite_duplicate(spr_bones));
  show("duplicate nothing", () => sprite_duplicate(-1));
  show("assign to nothing", () => sprite_assign(-1, spr_plain));
  show("assign from a skeleton", () => sprite_assign(spr_plain, spr_bones));
  show("assign to a skeleton", () => sprite_assign(spr_bones, spr_plain));
  show("merge with nothing", () => sprite_merge(spr_plain, -1));
  show("merge a skeleton", () => sprite_merge(spr_bones, spr_plain));
  show("uvs of a skeleton", () => sprite_get_uvs(spr_bones, 0));
  show("uvs of nothing", () => sprite_get_uvs(-1, 0));
  show("uvs of frame -1 outside an instance", () => sprite_get_uvs.call({}, spr_plain, -1));

  // Texture groups name their sprites.
  show("group grp_two", () => texturegroup_get_sprites("grp_two").map((g) => sprite_get_name(g)));
  show("group grp_none", () => texturegroup_get_sprites("grp_none"));
  show("group nothing", () => texturegroup_get_sprites("grp_missing"));

  // Nine-slices: made on demand, attached as they are, detached with -1.
  const made = sprite_get_nineslice(spr_plain);
  show("made nine-slice", () => [made.left, made.top, made.right, made.bottom, made.enabled, made.tilemode]);
  show("asked again", () => sprite_get_nineslice(spr_plain) === made);
  const ns = sprite_nineslice_create();
  ns.left = 4;
  ns.tilemode = [1, 2, 9, -1, 4];
  show("tilemode after [1, 2, 9, -1, 4]", () => ns.tilemode);
  show("tilemode of 4 elements", () => { ns.tilemode = [1, 1, 1, 1]; });
  const tilemode = Object.getOwnPropertyDescriptor(ns, "tilemode");
  show("tilemode element 4", () => tilemode.get.call(ns, 4));
  show("tilemode element 5", () => tilemode.get.call(ns, 5));
  tilemode.set.call(ns, 2, 7);
  show("after storing 7 at 2", () => ns.tilemode);
  show("left on a plain object", () => tilemode.get.call({}, 0));
  sprite_set_nineslice(spr_box, ns);
  sprite_set_nineslice(spr_grouped, ns);
  ns.right = 6;
  show("shared", () => [sprite_get_nineslice(spr_box) === ns, sprite_get_nineslice(spr_grouped).right]);
  show("set 5", () => sprite_set_nineslice(spr_box, 5));
  show("set a plain object", () => sprite_set_nineslice(spr_box, {}));
  sprite_set_nineslice(spr_box, -1);
  show("detached", () => sprite_get_info(spr_box).nineslice);
  show("set on nothing", () => sprite_set_nineslice(-1, ns));
  show("get on nothing", () => sprite_get_nineslice(-1));

  // Numbers out of range are taken as the integer converters take them.
  const odd = sprite_duplicate(spr_plain);
  sprite_set_offset(odd, NaN, Infinity);
  sprite_set_bbox(odd, -Infinity, 1e20, -2147483648, NaN);
  sprite_set_speed(odd, NaN, -2147483648);
  show("after odd numbers", () => [sprite_get_xoffset(odd), sprite_get_yoffset(odd), sprite_get_bbox_left(odd),
    sprite_get_bbox_top(odd), sprite_get_bbox_right(odd), sprite_get_bbox_bottom(odd), sprite_get_speed(odd), sprite_get_speed_type(odd)]);
  const oddSlice = sprite_nineslice_create();
  oddSlice.left = NaN;
  oddSlice.top = Infinity;
  oddSlice.tilemode = [NaN, Infinity, -Infinity, "2", 1e20];
  show("nine-slice after odd numbers", () => [oddSlice.left, oddSlice.top, oddSlice.tilemode]);
  show("tilemode element INT_MIN", () => tilemode.get.call(oddSlice, -2147483648));
  show("sprite_add of NaN frames", () => sprite_add("none.png", NaN, false, false, NaN, NaN));
  sprite_collision_mask(spr_box, false, 0, 0, 0, 0, 0, 1, 0);
  show("use_mask after a rectangular mask", () => sprite_get_info(spr_box).use_mask);
  sprite_collision_mask(spr_box, false, 0, 0, 0, 0, 0, 2, 0);
  show("use_mask after an ellipse", () => sprite_get_info(spr_box).use_mask);
  show("sprite_collision_mask of odd numbers", () => sprite_collision_mask(spr_plain, NaN, NaN, Infinity, -Infinity, 1e30, -1e30, NaN, NaN));

  // A game-file nine-slice is the sprite's object; copies of the sprite get copies of it.
  const fileSlice = sprite_get_nineslice(spr_slice);
  show("file nine-slice", () => [fileSlice.left, fileSlice.top, fileSlice.right, fileSlice.bottom, fileSlice.enabled, fileSlice.tilemode]);
  const sliceCopy = sprite_get_nineslice(sprite_duplicate(spr_slice));
  fileSlice.left = 5;
  show("its copy", () => [sliceCopy === fileSlice, sliceCopy.left, sliceCopy.bottom, sliceCopy.tilemode]);
  // A nine-slice set at run time on a sprite without one in the file is not passed on.
  show("copy of a run-time nine-slice", () => sprite_get_info(sprite_duplicate(spr_grouped)).nineslice);

  // Deleting empties the slot; instances cannot take the deleted sprite.
  const doomed = sprite_duplicate(spr_plain);
  sprite_delete(doomed);
  show("deleted", () => [sprite_exists(doomed), sprite_get_width(doomed), sprite_get_name(doomed)]);
  sprite_delete(doomed);
  this.sprite_index = spr_plain;
  this.sprite_index = doomed;
  show("sprite_index after a deleted sprite", () => this.sprite_index);
  game_end(0);
}
