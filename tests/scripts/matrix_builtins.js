// The matrix built-ins and the world matrix stack as scripts call them, run without a GPU device:
// tables of calls with the results they must give. Only mismatches print, each naming its call, so
// the expected output is the section lines alone. Matrices hold single floats, so values that a
// float cannot hold exactly come back rounded (0.1 as 0.10000000149011612). Numbers are compared
// exactly: the script comparisons treat numbers within the comparison epsilon as equal.
function isZero(x) { return Object.is(x, 0) || Object.is(x, -0); }

function same(a, b) {
  if (Array.isArray(a) || Array.isArray(b)) {
    if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!same(a[i], b[i])) return false;
    return true;
  }
  if (typeof a === "number" && typeof b === "number") return Object.is(a, b) || (isZero(a) && isZero(b));
  return a === b;
}

// Equal within 1e-6 element by element, for results of sines and cosines (scaled, so that the
// comparison epsilon does not swallow the tolerance).
function near(a, b) {
  if (!Array.isArray(a) || a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    const d = (a[i] - b[i]) * 1e6;
    if (!(d < 1 && d > -1)) return false;
  }
  return true;
}

function outcome(f) {
  try {
    return f();
  } catch (e) {
    return ["raised", typeof e === "string" ? e : e.message];
  }
}

// Each case: [name, call, expected] or [name, call, expected, near] for approximate results.
function check(section, cases) {
  show_debug_message(section);
  for (let i = 0; i < cases.length; i++) {
    const c = cases[i];
    const got = outcome(c[1]);
    const ok = c.length > 3 ? near(got, c[2]) : same(got, c[2]);
    if (!ok) show_debug_message(["MISMATCH", c[0], got, c[2]]);
  }
}

function raised(message) { return ["raised", message]; }

const ID = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
function translation(x, y, z) { return [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1]; }
function filled(count, value) {
  const a = [];
  for (let i = 0; i < count; i++) a.push(value);
  return a;
}
// The identity with one element replaced.
function identityWith(index, value) {
  const a = ID.slice();
  a[index] = value;
  return a;
}
const TENTH = 0.10000000149011612;  // 0.1 as a float
const NAN = 0 / 0, INF = 1 / 0;

check("renderer matrices", [
  ["the world starts as the identity", () => matrix_get(matrix_world), ID],
  ["type 3", () => matrix_get(3), raised("Illegal matrix type")],
  ["type -1", () => matrix_get(-1), raised("Illegal matrix type")],
  ["set type 3", () => matrix_set(3, ID), raised("Illegal matrix type")],
  ["set type -1", () => matrix_set(-1, ID), raised("Illegal matrix type")],
  ["set world, then get it back as floats",
   () => { matrix_set(matrix_world, translation(0.1, 2, 3)); return matrix_get(matrix_world); },
   translation(TENTH, 2, 3)],
  ["setting the world leaves the view", () => matrix_get(matrix_view), ID],
  ["set projection", () => { matrix_set(matrix_projection, identityWith(5, -1)); return matrix_get(1); },
   identityWith(5, -1)],
  ["set takes the first 16 of a longer array",
   () => { matrix_set(matrix_view, translation(4, 5, 6).concat([99])); return matrix_get(matrix_view); },
   translation(4, 5, 6)],
  ["set from a short array raises", () => matrix_set(matrix_world, [1, 2, 3]), raised("REAL argument is undefined")],
  ["the short array changed nothing", () => matrix_get(matrix_world), translation(TENTH, 2, 3)],
  ["set from a non-array", () => matrix_set(matrix_world, 5),
   raised("argument 'val2' was invalid in call to 'matrix_set': TypeError: type error")],
  ["set from an array holding text", () => matrix_set(matrix_world, identityWith(3, "x")),
   raised("unable to convert string \"x\" to number")],
  ["the world is back to the identity", () => { matrix_set(matrix_world, ID); return matrix_get(2); }, ID],
  ["get of a fraction truncates", () => { matrix_set(matrix_view, ID); return matrix_get(2.9); }, ID],
]);

check("integer arguments out of range", [
  ["NaN reads as type 0", () => same(matrix_get(NAN), matrix_get(matrix_view)), true],
  ["Infinity reads as type 0", () => same(matrix_get(INF), matrix_get(matrix_view)), true],
  ["-Infinity reads as type 0", () => same(matrix_get(-INF), matrix_get(matrix_view)), true],
  ["1e300", () => matrix_get(1e300), raised("Illegal matrix type")],
  ["-1e300", () => matrix_get(-1e300), raised("Illegal matrix type")],
  ["2^31", () => matrix_get(2147483648), raised("Illegal matrix type")],
  ["set with 1e300", () => matrix_set(1e300, ID), raised("Illegal matrix type")],
  ["set with NaN sets the view", () => { matrix_set(NAN, translation(1, 0, 0)); return matrix_get(0); },
   translation(1, 0, 0)],
  ["the view back", () => { matrix_set(matrix_view, ID); return matrix_get(0); }, ID],
]);

check("building", [
  ["identity", () => matrix_build_identity(), ID],
  ["no rotation, unit scale", () => matrix_build(5, 6, 7, 0, 0, 0, 1, 1, 1), translation(5, 6, 7)],
  ["0.1 comes back as a float", () => matrix_build(0.1, 0, 0, 0, 0, 0, 1, 1, 1)[12], TENTH],
  ["scales on the diagonal", () => matrix_build(0, 0, 0, 0, 0, 0, 2, 3, 4),
   [2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1]],
  // The angles turn the other way round: 90 degrees about z carries x to -y (up the screen).
  ["90 degrees about z", () => matrix_transform_vertex(matrix_build(0, 0, 0, 0, 0, 90, 1, 1, 1), 1, 0, 0),
   [0, -1, 0], true],
  ["90 degrees about x", () => matrix_transform_vertex(matrix_build(0, 0, 0, 90, 0, 0, 1, 1, 1), 0, 1, 0),
   [0, 0, -1], true],
  ["90 degrees about y", () => matrix_transform_vertex(matrix_build(0, 0, 0, 0, 90, 0, 1, 1, 1), 0, 0, 1),
   [-1, 0, 0], true],
  ["huge and missing values", () => matrix_build(1e300, NAN, -1e300, 0, 0, 0, 1, 1, 1).slice(12),
   [INF, NAN, -INF, 1]],
  ["an angle of 1e300 gives no number", () => matrix_build(0, 0, 0, 1e300, 0, 0, 1, 1, 1)[5], NAN],
  ["a text argument", () => matrix_build("x", 0, 0, 0, 0, 0, 1, 1, 1),
   raised("argument 'x' was invalid in call to 'matrix_build': Error: unable to convert string \"x\" to number")],
  ["too few arguments", () => matrix_build(0, 0, 0),
   raised("at least 9 arguments required in call to 'matrix_build', got 3")],
  ["look at the origin from z -10", () => matrix_build_lookat(0, 0, -10, 0, 0, 0, 0, 1, 0), translation(0, 0, 10)],
  ["look at the eye itself gives numbers", () => matrix_build_lookat(1, 2, 3, 1, 2, 3, 0, 1, 0).indexOf(NAN), -1],
  ["ortho", () => matrix_build_projection_ortho(640, 480, 1, 32001),
   [0.0031250000465661287, 0, 0, 0, 0, 0.004166666883975267, 0, 0, 0, 0, 3.125000148429535e-05, 0,
    0, 0, -3.125000148429535e-05, 1]],
  ["ortho of width 0", () => matrix_build_projection_ortho(0, 480, 1, 100), ID],
  ["ortho of height 0", () => matrix_build_projection_ortho(640, 0, 1, 100), ID],
  ["ortho with near at far", () => matrix_build_projection_ortho(640, 480, 5, 5), ID],
  ["ortho of a NaN width", () => matrix_build_projection_ortho(NAN, 480, 1, 100)[0], NAN],
  ["perspective", () => matrix_build_projection_perspective(2, 4, 1, 3),
   [1, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 1.5, 1, 0, 0, -1.5, 0]],
  ["perspective of width 0", () => matrix_build_projection_perspective(0, 4, 1, 3),
   raised("matrix_build_projection_perspective() - can't have width or height of zero")],
  ["perspective of height 0", () => matrix_build_projection_perspective(2, 0, 1, 3),
   raised("matrix_build_projection_perspective() - can't have width or height of zero")],
  ["perspective of a width below the floats", () => matrix_build_projection_perspective(1e-50, 4, 1, 3),
   raised("matrix_build_projection_perspective() - can't have width or height of zero")],
  ["perspective with near at far", () => matrix_build_projection_perspective(2, 4, 3, 3), ID],
  ["fov", () => matrix_build_projection_perspective_fov(90, 2, 1, 3),
   [0.5, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.5, 1, 0, 0, -1.5, 0], true],
  ["fov of 0", () => matrix_build_projection_perspective_fov(0, 2, 1, 3),
   raised("matrix_build_projection_perspective_fov() - can't have fov or aspect of zero")],
  ["aspect of 0", () => matrix_build_projection_perspective_fov(90, 0, 1, 3),
   raised("matrix_build_projection_perspective_fov() - can't have fov or aspect of zero")],
  ["fov with near at far", () => matrix_build_projection_perspective_fov(90, 2, 3, 3), ID],
  ["fov of Infinity", () => matrix_build_projection_perspective_fov(INF, 2, 1, 3)[0], NAN],
]);

check("vertices and products", [
  ["identity", () => matrix_transform_vertex(ID, 1, 2, 3), [1, 2, 3]],
  ["translated", () => matrix_transform_vertex(translation(10, 20, 30), 1, 2, 3), [11, 22, 33]],
  ["w of 0 is not translated", () => matrix_transform_vertex(translation(10, 20, 30), 1, 2, 3, 0), [1, 2, 3, 0]],
  ["w of 2 is translated twice", () => matrix_transform_vertex(translation(10, 20, 30), 1, 2, 3, 2),
   [21, 42, 63, 2]],
  // Nothing is divided by the fourth component.
  ["perspective without w", () => matrix_transform_vertex(matrix_build_projection_perspective(2, 4, 1, 3), 1, 1, 2),
   [1, 0.5, 1.5]],
  ["perspective with w", () => matrix_transform_vertex(matrix_build_projection_perspective(2, 4, 1, 3), 1, 1, 2, 1),
   [1, 0.5, 1.5, 2]],
  ["the point comes back as floats", () => matrix_transform_vertex(ID, 0.1, 0, 0)[0], TENTH],
  ["w passed as undefined", () => matrix_transform_vertex(ID, 1, 2, 3, undefined),
   raised("argument 'w' was invalid in call to 'matrix_transform_vertex': Error: REAL argument is undefined")],
  ["a short matrix", () => matrix_transform_vertex([1, 0, 0], 1, 2, 3),
   raised("incorrect type (undefined) expecting a Number (VXGF)")],
  ["a matrix of texts that read as numbers", () => matrix_transform_vertex(filled(16, "2"), 1, 1, 1),
   [8, 8, 8]],
  ["a matrix holding null", () => matrix_transform_vertex(identityWith(0, null), 1, 2, 3),
   raised("incorrect type (null) expecting a Number (VXGF)")],
  ["not a matrix", () => matrix_transform_vertex("abc", 1, 2, 3),
   raised("argument 'matrix' was invalid in call to 'matrix_transform_vertex': TypeError: type error")],
  ["multiply by the identity", () => matrix_multiply(translation(1, 2, 3), ID), translation(1, 2, 3)],
  ["translate then scale scales the translation",
   () => matrix_multiply(translation(10, 20, 30), matrix_build(0, 0, 0, 0, 0, 0, 2, 3, 4)),
   [2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 20, 60, 120, 1]],
  ["the product is made of floats", () => matrix_multiply(translation(0.1, 0, 0), ID)[12], TENTH],
  ["the first of 15", () => matrix_multiply(filled(15, 0), ID),
   raised("illegal matrix: multiplying matrices requires both arguments to be arrays of length 16")],
  ["the second of 17", () => matrix_multiply(ID, filled(17, 0)),
   raised("illegal matrix: multiplying matrices requires both arguments to be arrays of length 16")],
  ["the second not an array", () => matrix_multiply(ID, 16),
   raised("argument 'm2' was invalid in call to 'matrix_multiply': TypeError: type error")],
  ["a text element", () => matrix_multiply(ID, identityWith(15, "one")),
   raised("unable to convert string \"one\" to number")],
  ["huge elements become infinities", () => matrix_multiply(identityWith(0, 1e300), ID)[0], INF],
  // An element read through valueOf runs script code, which may collect, while the arrays are read.
  ["an element with valueOf", () => {
     const busy = {valueOf() { let junk = []; for (let i = 0; i < 200; i++) junk.push([i, {i}]); return 3; }};
     return matrix_multiply(identityWith(0, busy), identityWith(5, busy)).slice(0, 6);
   }, [3, 0, 0, 0, 0, 3]],
]);

check("the world matrix stack", [
  ["empty at start", () => matrix_stack_is_empty(), true],
  ["the base is the identity", () => matrix_stack_top(), ID],
  ["15 numbers are not a matrix",
   () => [outcome(() => matrix_stack_push(filled(15, 1))), matrix_stack_is_empty()],
   [raised("matrix_stack_push() - matrix not valid"), true]],
  ["neither is a number", () => matrix_stack_push(3), raised("matrix_stack_push() - matrix not valid")],
  ["nor null", () => matrix_stack_push(null), raised("matrix_stack_push() - matrix not valid")],
  ["nor an object", () => matrix_stack_push({length: 16}), raised("matrix_stack_push() - matrix not valid")],
  ["nor nothing", () => matrix_stack_push(), raised("at least 1 argument required in call to 'matrix_stack_push', got 0")],
  ["an element that does not convert leaves the stack",
   () => [outcome(() => matrix_stack_push(identityWith(4, "x"))), matrix_stack_is_empty()],
   [raised("unable to convert string \"x\" to number"), true]],
  ["a push is no longer empty", () => { matrix_stack_push(undefined); return matrix_stack_is_empty(); }, false],
  ["a pop is empty again", () => { matrix_stack_pop(); return matrix_stack_is_empty(); }, true],
  ["push T then R leaves R x T on top",
   () => {
     const T = matrix_build(10, 0, 0, 0, 0, 0, 1, 1, 1), R = matrix_build(0, 0, 0, 0, 0, 90, 1, 1, 1);
     matrix_stack_push(T);
     matrix_stack_push(R);
     const top = matrix_stack_top();
     matrix_stack_clear();
     return same(top, matrix_multiply(R, T));
   }, true],
  ["so a vertex is rotated first, then translated",
   () => {
     matrix_stack_push(matrix_build(10, 0, 0, 0, 0, 0, 1, 1, 1));
     matrix_stack_push(matrix_build(0, 0, 0, 0, 0, 90, 1, 1, 1));
     const v = matrix_transform_vertex(matrix_stack_top(), 1, 0, 0);
     matrix_stack_clear();
     return v;
   }, [10, -1, 0], true],
  ["pushing undefined repeats the top",
   () => {
     matrix_stack_push(translation(1, 2, 3));
     matrix_stack_push(undefined);
     const top = matrix_stack_top();
     matrix_stack_pop();
     const below = matrix_stack_top();
     matrix_stack_clear();
     return [top, below];
   }, [translation(1, 2, 3), translation(1, 2, 3)]],
  ["the top is a copy",
   () => { const t = matrix_stack_top(); t[0] = 5; return matrix_stack_top()[0]; }, 1],
  ["pushed elements come back as floats",
   () => { matrix_stack_push(translation(0.1, 0, 0)); const x = matrix_stack_top()[12]; matrix_stack_clear(); return x; },
   TENTH],
  ["set on a short array", () => matrix_stack_set(filled(15, 0)), raised("matrix_stack_set() - Illegal matrix")],
  ["set on a long array", () => matrix_stack_set(filled(17, 0)), raised("matrix_stack_set() - Illegal matrix")],
  ["set on a number", () => matrix_stack_set(2),
   raised("argument 'm' was invalid in call to 'matrix_stack_set': TypeError: type error")],
  ["set with a bad element leaves the top", () => [outcome(() => matrix_stack_set(identityWith(9, "y"))),
                                                    matrix_stack_top()],
   [raised("unable to convert string \"y\" to number"), ID]],
  ["set on an empty stack changes the base for good",
   () => { matrix_stack_set(translation(7, 8, 9)); matrix_stack_clear(); return matrix_stack_top(); },
   translation(7, 8, 9)],
  ["a push goes before the base",
   () => {
     matrix_stack_push(matrix_build(0, 0, 0, 0, 0, 0, 2, 2, 2));
     const top = matrix_stack_top();
     matrix_stack_clear();
     return top;
   }, [2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 7, 8, 9, 1]],
  ["set on a pushed slot leaves the base",
   () => {
     matrix_stack_push(undefined);
     matrix_stack_set(ID);
     matrix_stack_pop();
     return matrix_stack_top();
   }, translation(7, 8, 9)],
  ["the base back to the identity", () => { matrix_stack_set(ID); return matrix_stack_top(); }, ID],
  ["the stack leaves the renderer alone", () => matrix_get(matrix_world), ID],
  ["the top handed to the renderer",
   () => {
     matrix_stack_push(translation(3, 4, 5));
     matrix_set(matrix_world, matrix_stack_top());
     matrix_stack_clear();
     const world = matrix_get(matrix_world);
     matrix_set(matrix_world, ID);
     return world;
   }, translation(3, 4, 5)],
]);

check("a full stack", [
  ["50 pushes",
   () => {
     for (let i = 0; i < 50; i++) matrix_stack_push(undefined);
     return matrix_stack_is_empty();
   }, false],
  ["the 51st", () => matrix_stack_push(undefined), raised("matrix_stack_push() - stack is full")],
  ["a full stack refuses a matrix", () => matrix_stack_push(translation(1, 0, 0)),
   raised("matrix_stack_push() - stack is full")],
  ["and says so before looking at what it got", () => matrix_stack_push(filled(15, 0)),
   raised("matrix_stack_push() - stack is full")],
  ["the full top is unchanged", () => matrix_stack_top(), ID],
  ["one pop makes room", () => { matrix_stack_pop(); matrix_stack_push(translation(1, 0, 0)); return matrix_stack_top(); },
   translation(1, 0, 0)],
  ["60 pops leave it empty",
   () => {
     for (let i = 0; i < 60; i++) matrix_stack_pop();
     return [matrix_stack_is_empty(), matrix_stack_top()];
   }, [true, ID]],
  ["clear after a few pushes",
   () => {
     for (let i = 0; i < 5; i++) matrix_stack_push(translation(1, 0, 0));
     matrix_stack_clear();
     return [matrix_stack_is_empty(), matrix_stack_top()];
   }, [true, ID]],
]);
