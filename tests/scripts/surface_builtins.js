// The surface built-ins from a script, without a GPU device: the target stack's limits and
// messages, refused formats and sizes, and hostile arguments (wrong kinds, NaN, infinities and the
// int32 extremes) that must raise an error or be refused, never misbehave.
function attempt(label, f) {
  try {
    show_debug_message(`${label}: ${f()}`);
  } catch (e) {
    show_debug_message(`${label} raised: ${e instanceof Error ? e.message : e}`);
  }
}

const a = surface_create(16, 8);
const b = surface_create(4, 4, surface_r8unorm);
show_debug_message(`ids ${a} ${b}, format ${surface_get_format(b)}, size ${surface_get_width(a)} x ${surface_get_height(a)}`);
show_debug_message(`depth disabled reads ${surface_get_depth_disable()}`);

let nested = 0;
attempt("nesting", () => {
  for (let i = 0; i < 18; i++) {
    surface_set_target(i % 2 ? a : b);
    nested++;
  }
  return "all";
});
show_debug_message(`nested ${nested}, target ${surface_get_target()}`);
attempt("free a target", () => surface_free(a));
while (nested > 0) {
  surface_reset_target();
  nested--;
}
attempt("one reset too many", () => surface_reset_target());

attempt("format 11", () => surface_create(4, 4, surface_rgba4unorm));
attempt("width 8193", () => surface_create(8193, 4));
attempt("resize to 8193", () => surface_resize(a, 8193, 4));
attempt("resize nothing", () => surface_resize(1234, 4, 4));
attempt("exists undefined", () => surface_exists(undefined));
attempt("exists freed", () => {
  const c = surface_create(2, 2);
  surface_free(c);
  return surface_exists(c);
});

const hostile = [NaN, Infinity, -Infinity, -2147483648, 2147483647, "text", {}];
for (const v of hostile) {
  const name = String(v);
  attempt(`create ${name}`, () => surface_create(v, 4));
  attempt(`target ext ${name}`, () => surface_get_target_ext(v));
  attempt(`getpixel ${name}`, () => surface_getpixel(a, v, v));
  attempt(`copy part ${name}`, () => surface_copy_part(a, v, v, b, v, v, v, v));
  attempt(`draw ext ${name}`, () => draw_surface_ext(a, v, v, v, v, v, v, v));
  attempt(`stretched ${name}`, () => draw_surface_stretched(a, 0, 0, v, v));
}
attempt("save nothing", () => surface_save(99, "x.png"));
attempt("buffer", () => buffer_get_surface(0, a, 0));
attempt("buffer depth", () => buffer_set_surface_depth(0, a, 0));
attempt("too few", () => surface_copy(a, 0, 0));
