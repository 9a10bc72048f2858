// The maths and random built-ins as scripts call them: tables of calls with the results they must
// give. Only mismatches print, each naming its call, so the expected output is the section lines alone.
// An expected value {near: x} allows a rounding difference; NaN matches NaN, and 0 does not match -0.
// Script comparisons of numbers treat values within the epsilon (0.00001) as equal, so "near" asks
// for a difference inside a wider band.
function same(a, b) {
  if (typeof b === "object" && b !== null && !Array.isArray(b)) return typeof a === "number" && a - b.near > -1e-3 && a - b.near < 1e-3;
  if (Array.isArray(a) || Array.isArray(b)) {
    if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!same(a[i], b[i])) return false;
    return true;
  }
  return Object.is(a, b);
}

function check(section, cases) {
  show_debug_message(section);
  for (let i = 0; i < cases.length; i++) {
    const c = cases[i];
    let got;
    try {
      got = c[1]();
    } catch (e) {
      got = ["raised", typeof e === "string" ? e : e.message];
    }
    if (!same(got, c[2])) show_debug_message(["MISMATCH", c[0], got, c[2]]);
  }
}

function draws(count, draw) {
  const out = [];
  for (let i = 0; i < count; i++) out.push(draw());
  return out;
}

// The distinct values of draws from a fixed seed, sorted, and whether every one lay in [lo, hi].
function spread(draw, lo, hi) {
  const seen = [];
  let inside = true;
  random_set_seed(1);
  for (let i = 0; i < 64; i++) {
    const v = draw();
    if (!(v >= lo && v <= hi)) inside = false;
    if (seen.indexOf(v) < 0) seen.push(v);
  }
  seen.sort((a, b) => a - b);
  return [inside, seen];
}

const NaN_ = 0 / 0, INF = 1 / 0;
const TWO63 = 9223372036854775808;

check("random draws", [
  ["irandom after seed 42", () => { random_set_seed(42); return draws(8, () => irandom(10)); }, [7, 10, 5, 0, 9, 1, 6, 2]],
  ["random after seed 0", () => { random_set_seed(0); return random(1); }, 0.8087825728580356],
  ["seed reads back", () => { random_set_seed(42); return random_get_seed(); }, 42],
  ["a negative seed wraps", () => { random_set_seed(-1); return random_get_seed(); }, 4294967295],
  ["the same seed, the same draws", () => {
    random_set_seed(7);
    const a = [random(5), irandom_range(-4, 9), random_range(2, 3), choose(1, 2, 3, 4)];
    random_set_seed(7);
    return same(a, [random(5), irandom_range(-4, 9), random_range(2, 3), choose(1, 2, 3, 4)]);
  }, true],
  ["irandom of 0", () => spread(() => irandom(0), 0, 0), [true, [0]]],
  ["irandom of -3", () => spread(() => irandom(-3), -3, 0), [true, [-3, -2, -1, 0]]],
  ["irandom_range of 5 and 2", () => spread(() => irandom_range(5, 2), 2, 5), [true, [2, 3, 4, 5]]],
  ["irandom of 2.9 truncates", () => spread(() => irandom(2.9), 0, 2), [true, [0, 1, 2]]],
  ["random_range of 4 and 4", () => random_range(4, 4), 4],
  ["random_range within its bounds", () => spread(() => random_range(3, -2), -2, 3)[0], true],
  ["random of a negative limit", () => spread(() => random(-3), -3, 0)[0], true],
  ["random of 0", () => random(0), 0],
  ["randomise returns the seed", () => { const s = randomise(); return s === random_get_seed(); }, true],
  ["randomize is the same function", () => { const s = randomize(); return s === random_get_seed(); }, true],
]);

check("choose", [
  ["nothing to choose", () => choose(), 0],
  ["choose draws nothing without arguments", () => {
    random_set_seed(5);
    const a = random(1);
    random_set_seed(5);
    choose();
    return random(1) === a;
  }, true],
  ["choose takes one draw", () => {
    random_set_seed(5);
    random(1);
    const a = random(1);
    random_set_seed(5);
    choose("a", "b");
    return random(1) === a;
  }, true],
  ["a string stays a string", () => choose("3"), "3"],
  ["undefined stays undefined", () => choose(undefined), undefined],
  ["one of the arguments", () => spread(() => choose(4, 5, 6), 4, 6), [true, [4, 5, 6]]],
]);

check("random bad input", [
  ["irandom of NaN", () => irandom(NaN_), 0],
  ["irandom of infinity", () => irandom(INF), 0],
  ["irandom of 1e300", () => irandom(1e300) <= 0, true],
  ["irandom_range of 1e300 and -1e300", () => irandom_range(1e300, -1e300), -TWO63],
  ["irandom_range of -infinity and NaN", () => irandom_range(-INF, NaN_), 0],
  ["irandom_range of the widest range", () => spread(() => irandom_range(-TWO63, TWO63 - 4096), -TWO63, TWO63)[0], true],
  ["seed NaN", () => { random_set_seed(NaN_); return random_get_seed(); }, 0],
  ["seed 1e300", () => { random_set_seed(1e300); return random_get_seed(); }, 0],
  ["seed -1e300", () => { random_set_seed(-1e300); return random_get_seed(); }, 2147483648],
  ["random of NaN", () => random(NaN_), NaN_],
]);

check("random argument errors", [
  ["irandom without arguments", () => irandom(), ["raised", "at least 1 argument required in call to 'irandom', got 0"]],
  ["irandom_range of one", () => irandom_range(1), ["raised", "at least 2 arguments required in call to 'irandom_range', got 1"]],
  ["irandom of text", () => irandom("x"),
    ["raised", "argument 'val' was invalid in call to 'irandom': Error: unable to convert string \"x\" to integer"]],
  ["random_range of undefined", () => random_range(1, undefined),
    ["raised", "argument 'val2' was invalid in call to 'random_range': Error: REAL argument is undefined"]],
  ["the seed's own error", () => random_set_seed("x"), ["raised", "incorrect type (string) expecting a Number (VXGU32)"]],
]);

check("rounding and parts", [
  ["round 0.5", () => round(0.5), 0],
  ["round 1.5", () => round(1.5), 2],
  ["round 2.5", () => round(2.5), 2],
  ["round -0.5 is not -0", () => round(-0.5), 0],
  ["round -1.5", () => round(-1.5), -2],
  ["round above 2^63", () => round(TWO63), 0],
  ["round 1e300", () => round(1e300), 0],
  ["round -2^63", () => round(-TWO63), -TWO63],
  ["round NaN", () => round(NaN_), NaN_],
  ["round -infinity", () => round(-INF), -INF],
  ["floor -1.5", () => floor(-1.5), -2],
  ["ceil -1.5", () => ceil(-1.5), -1],
  ["abs -3", () => abs(-3), 3],
  ["sign -0", () => sign(-0), 0],
  ["sign -3", () => sign(-3), -1],
  ["sign 0.1", () => sign(0.1), 1],
  ["frac -1.25", () => frac(-1.25), -0.25],
  ["frac 3", () => frac(3), 0],
  ["sqr 3", () => sqr(3), 9],
  ["a boolean argument", () => sqr(true), 1],
  ["a numeric string", () => abs("-2.5"), 2.5],
]);

check("powers and logarithms", [
  ["sqrt 4", () => sqrt(4), 2],
  ["sqrt of a tiny negative", () => sqrt(-0.000001), 0],
  ["sqrt at the tolerance", () => sqrt(-0.00001), 0],
  ["sqrt of infinity", () => sqrt(INF), INF],
  ["sqrt -1", () => sqrt(-1), ["raised", "Cannot apply sqrt to negative number."]],
  ["sqrt NaN", () => sqrt(NaN_), ["raised", "Cannot apply sqrt to NaN"]],
  ["exp 0", () => exp(0), 1],
  ["ln 0", () => ln(0), -INF],
  ["ln -1", () => ln(-1), NaN_],
  ["log2 8", () => log2(8), 3],
  ["log10 1000", () => log10(1000), 3],
  ["power 2 10", () => power(2, 10), 1024],
  ["logn 2 8", () => logn(2, 8), { near: 3 }],
]);

check("trigonometry", [
  ["pi", () => pi, 3.141592653589793],
  ["sin pi", () => sin(pi), 0],
  ["cos pi/2", () => cos(pi / 2), 0],
  ["tan pi", () => tan(pi), 0],
  ["dsin 180", () => dsin(180), 0],
  ["dcos 90", () => dcos(90), 0],
  ["dtan 180", () => dtan(180), 0],
  ["dsin 30", () => dsin(30), { near: 0.5 }],
  ["arcsin 1.000001", () => arcsin(1.000001), pi / 2],
  ["arcsin 1.1", () => arcsin(1.1), ["raised", "arcsin - input value should be between -1 and 1"]],
  ["arccos NaN", () => arccos(NaN_), ["raised", "arccos - input value should be between -1 and 1"]],
  ["darcsin -2", () => darcsin(-2), ["raised", "darcsin - input value should be between -1 and 1"]],
  ["darccos 2", () => darccos(2), ["raised", "darccos - input value should be between -1 and 1"]],
  ["arccos 1", () => arccos(1), 0],
  ["darcsin -1", () => darcsin(-1), -90],
  ["darccos -1", () => darccos(-1), 180],
  ["darctan 1", () => darctan(1), 45],
  ["arctan2 0 -1", () => arctan2(0, -1), pi],
  ["darctan2 1 0", () => darctan2(1, 0), 90],
  ["degtorad 180", () => degtorad(180), pi],
  ["radtodeg pi", () => radtodeg(pi), 180],
]);

check("epsilon", [
  ["starts at 0.00001", () => math_get_epsilon(), 0.00001],
  ["0 is kept as 1e-11", () => { math_set_epsilon(0); return [math_get_epsilon(), dsin(180)]; }, [1e-11, 0]],
  ["2 is ignored", () => { math_set_epsilon(2); return math_get_epsilon(); }, 1e-11],
  ["NaN is ignored", () => { math_set_epsilon(NaN_); return math_get_epsilon(); }, 1e-11],
  ["a wide epsilon snaps more", () => {
    math_set_epsilon(0.1);
    return [sin(0.05), cos(1.5), arcsin(1.05)];
  }, [0, 0, pi / 2]],
  ["sin's test is strict, cos's is not", () => {
    math_set_epsilon(0.00001);
    const s = sin(0.5), c = cos(1.2);
    math_set_epsilon(s);
    const strict = sin(0.5);
    math_set_epsilon(c);
    return [Object.is(strict, s), Object.is(cos(1.2), 0)];
  }, [true, true]],
  ["set back", () => { math_set_epsilon(0.00001); return math_get_epsilon(); }, 0.00001],
]);

check("reductions", [
  ["min of a string and a number", () => min("3", 5), "3"],
  ["max returns the argument", () => max(1, "7", 3), "7"],
  ["the first of equals wins", () => min(true, 1), true],
  ["max's first of equals", () => max(1, true), 1],
  ["min of nothing", () => min(), 0],
  ["max of nothing", () => max(), 0],
  ["a NaN first stays", () => min(NaN_, 1), NaN_],
  ["a later NaN never wins", () => max(1, NaN_, 0), 1],
  ["mean of nothing", () => mean(), 0],
  ["mean", () => mean(1, 2, 3, 4), 2.5],
  ["median of an even count", () => median(1, 2, 3, 4), 3],
  ["median of an odd count", () => median(9, "3", 1), 3],
  ["median of nothing", () => median(), 0],
  ["median of one", () => median(5), 5],
  ["median of many", () => median(20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0), 10],
  ["min's error has no name", () => min(1, "x"), ["raised", "unable to convert string \"x\" to number"]],
  ["median's error has no name", () => median(undefined), ["raised", "REAL argument is undefined"]],
]);

check("geometry", [
  ["clamp 5 into 10..0", () => clamp(5, 10, 0), 0],
  ["clamp inside", () => clamp(5, 0, 10), 5],
  ["clamp below", () => clamp(-1, 0, 10), 0],
  ["clamp NaN", () => clamp(NaN_, 0, 10), NaN_],
  ["lerp", () => lerp(0, 10, 0.25), 2.5],
  ["point_distance", () => point_distance(0, 0, 3, 4), 5],
  ["point_distance_3d", () => point_distance_3d(0, 0, 0, 2, 3, 6), 7],
  ["direction down", () => point_direction(0, 0, 0, 10), 270],
  ["direction left", () => point_direction(0, 0, -1, 0), 180],
  ["direction up", () => point_direction(0, 0, 0, -10), 90],
  ["direction right", () => point_direction(0, 0, 1, 0), 0],
  ["direction of no length", () => point_direction(3, 3, 3, 3), 0],
  ["lengthdir_x 10 90", () => lengthdir_x(10, 90), 0],
  ["lengthdir_y 10 90", () => lengthdir_y(10, 90), -10],
  ["lengthdir_x 10 180", () => lengthdir_x(10, 180), -10],
  ["lengthdir_y 10 270", () => lengthdir_y(10, 270), 10],
  ["a fraction within the snap", () => lengthdir_x(3.00005, 0), 3],
  ["a fraction near the next integer stays", () => lengthdir_x(2.99995, 0), 2.99995],
  ["angle_difference 350 10", () => angle_difference(350, 10), { near: -20 }],
  ["angle_difference 10 350", () => angle_difference(10, 350), { near: 20 }],
  ["angle_difference 180 0", () => angle_difference(180, 0), -180],
  ["angle_difference 0 180", () => angle_difference(0, 180), -180],
  ["angle_difference 720 90", () => angle_difference(720, 90), { near: -90 }],
  ["dot_product", () => dot_product(1, 2, 3, 4), 11],
  ["dot_product_normalised square", () => dot_product_normalised(1, 0, 0, 1), 0],
  ["dot_product_normalized parallel", () => dot_product_normalized(2, 0, 5, 0), 1],
  ["dot_product_3d", () => dot_product_3d(1, 2, 3, 4, 5, 6), 32],
  ["dot_product_3d_normalised", () => dot_product_3d_normalised(1, 0, 0, 0, 3, 4), 0],
  ["a zero-length vector", () => dot_product_3d_normalized(0, 0, 0, 1, 1, 1), NaN_],
]);

check("maths argument errors", [
  ["clamp of two", () => clamp(1, 2), ["raised", "at least 3 arguments required in call to 'clamp', got 2"]],
  ["abs of text", () => abs("x"),
    ["raised", "argument 'val' was invalid in call to 'abs': Error: unable to convert string \"x\" to number"]],
  ["angle_difference's names", () => angle_difference(1, undefined),
    ["raised", "argument 'b' was invalid in call to 'angle_difference': Error: REAL argument is undefined"]],
  ["each spelling its own name", () => dot_product_normalized(1, 2, 3, null),
    ["raised", "argument 'val4' was invalid in call to 'dot_product_normalized': Error: REAL argument is null"]],
  ["point_distance_3d of five", () => point_distance_3d(1, 2, 3, 4, 5),
    ["raised", "at least 6 arguments required in call to 'point_distance_3d', got 5"]],
]);
