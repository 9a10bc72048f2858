// The value-type built-ins as scripts call them: tables of calls with the results they must give.
// Only mismatches print, each naming its call, so the expected output is the section lines alone.
// `typeof` and `instanceof` are operators in scripts, so they are called through the global object.
const typeOf = globalThis.typeof;
const instanceOf = globalThis.instanceof;

function same(a, b) {
  if (Array.isArray(a) || Array.isArray(b)) {
    if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!same(a[i], b[i])) return false;
    return true;
  }
  if (typeof a === "number" && typeof b === "number" && a !== a) return b !== b;
  return a === b;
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

// A result with its type name, so that 3 and int64 3 differ.
const typed = (v) => [typeOf(v), v];
// Pointers compare by their text.
const address = (p) => [typeOf(p), string(p)];

// The positions string_foreach passes are the one int32 value scripts can get.
let int32Five;
string_foreach("abcde", (c, i) => { int32Five = i; });

function Point() { this.x = 1; }
class Shape {}
class Circle extends Shape {}
const anonymous = (() => function () { this.a = 1; })();
function ObjectLike() {}
const point = new Point();
const circle = new Circle();
const method = function () {}.bind({});
const arrayObject = Object([1, 2]);
const bad = ansi_char(200) + ansi_char(255);  // not UTF-8

// Makes garbage, so that collections run inside it under KORVEL_GC_STRESS=1 if they can.
function churn() {
  let t = 0;
  for (let i = 0; i < 200; i++) t += [i, { i: i }].length;
  return t;
}

check("real", [
  ["number", () => real(2.5), 2.5],
  ["int32", () => typed(real(int32Five)), ["number", 5]],
  ["int64", () => typed(real(int64(7))), ["number", 7]],
  ["true", () => real(true), 1],
  ["digits then letters", () => real("12abc"), 12],
  ["spaces, sign, exponent", () => real("  -1.5e2x"), -150],
  ["hexadecimal", () => real("0x10"), 16],
  ["infinity word", () => real("inf"), Infinity],
  ["ptr", () => real(ptr(255)), 255],
  ["struct", () => real({}), NaN],
  ["array object", () => real(arrayObject), NaN],
  ["function", () => real(real), NaN],
  ["empty string", () => real(""), ["raised", "unable to convert string \"\" to number"]],
  ["letters", () => real("abc"), ["raised", "unable to convert string \"abc\" to number"]],
  ["not UTF-8", () => real(bad), ["raised", "unable to convert string \"" + bad + "\" to number"]],
  ["null", () => real(null), ["raised", "REAL argument is null"]],
  ["undefined", () => real(undefined), ["raised", "REAL argument is undefined"]],
  ["no argument", () => real(), ["raised", "at least 1 argument required in call to 'real', got 0"]],
]);

check("bool", [
  ["0.5", () => bool(0.5), false],
  ["0.51", () => bool(0.51), true],
  ["text 0.5", () => bool("0.5"), false],
  ["text TRUE", () => bool("TRUE"), true],
  ["text False", () => bool("False"), false],
  ["int32", () => bool(int32Five), true],
  ["int64 0", () => bool(int64(0)), false],
  ["undefined", () => bool(undefined), false],
  ["struct", () => bool({}), true],
  ["ptr 3", () => bool(ptr(3)), true],
  ["ptr 0", () => bool(ptr(0)), false],
  ["array", () => bool([1]), ["raised", "bool argument is array"]],
  ["text yes", () => bool("yes"), ["raised", "unable to convert string \"yes\" to bool"]],
  ["not UTF-8", () => bool(bad), ["raised", "unable to convert string \"" + bad + "\" to bool"]],
  ["null", () => bool(null), ["raised", "incorrect type (null) expecting a boolean"]],
]);

check("int64", [
  ["minus 2.9", () => typed(int64(-2.9)), ["int64", -2]],
  ["number", () => typed(int64(3)), ["int64", 3]],
  ["int32", () => typed(int64(int32Five)), ["int64", 5]],
  ["text", () => typed(int64("42x")), ["int64", 42]],
  ["true", () => typed(int64(true)), ["int64", 1]],
  ["struct", () => typed(int64({})), ["int64", 0]],
  ["function", () => typed(int64(real)), ["int64", 0]],
  ["NaN", () => typed(int64(NaN)), ["int64", 0]],
  ["infinity", () => typed(int64(-Infinity)), ["int64", 0]],
  ["1e300", () => string(int64(1e300)), "-9223372036854775808"],
  ["minus 1e300", () => string(int64(-1e300)), "-9223372036854775808"],
  ["text beyond 64 bits", () => string(int64("99999999999999999999")), "9223372036854775807"],
  ["not UTF-8", () => int64(bad), ["raised", "unable to convert string \"" + bad + "\" to integer"]],
  ["letters", () => int64("abc"), ["raised", "unable to convert string \"abc\" to integer"]],
  ["undefined", () => int64(undefined), ["raised", "I64 argument is undefined"]],
]);

check("ptr", [
  ["minus 1", () => address(ptr(-1)), ["ptr", "0xffffffffffff"]],
  ["minus 1.9", () => address(ptr(-1.9)), ["ptr", "0xffffffffffff"]],
  ["text ff", () => address(ptr("ff")), ["ptr", "0xff"]],
  ["text 0x1F", () => address(ptr("0x1Fz")), ["ptr", "0x1f"]],
  ["text beyond 48 bits", () => address(ptr("123456789abcdef")), ["ptr", "0x456789abcdef"]],
  ["text of no digits", () => address(ptr("zz")), ["ptr", "0x0"]],
  ["not UTF-8", () => address(ptr(bad)), ["ptr", "0x0"]],
  ["true", () => address(ptr(true)), ["ptr", "0x1"]],
  ["int32", () => address(ptr(int32Five)), ["ptr", "0x5"]],
  ["int64 minus 2", () => address(ptr(int64(-2))), ["ptr", "0xfffffffffffe"]],
  ["ptr", () => address(ptr(ptr(9))), ["ptr", "0x9"]],
  ["NaN", () => address(ptr(NaN)), ["ptr", "0x0"]],
  ["infinity", () => address(ptr(Infinity)), ["ptr", "0x0"]],
  ["1e300", () => address(ptr(1e300)), ["ptr", "0x0"]],
  ["minus 1e300", () => address(ptr(-1e300)), ["ptr", "0x0"]],
  ["text minus 1", () => address(ptr(" -1")), ["ptr", "0xffffffffffff"]],
  ["2^47 + 1", () => address(ptr(140737488355329)), ["ptr", "0x800000000001"]],
  ["the same struct twice", () => { const s = {}; return string(ptr(s)) === string(ptr(s)); }, true],
  ["two structs", () => string(ptr({})) === string(ptr({})), false],
  ["array", () => ptr([1]), ["raised", "PTR argument is an array"]],
  ["array object", () => ptr(arrayObject), ["raised", "PTR argument is an array"]],
  ["undefined", () => ptr(undefined), ["raised", "PTR argument is undefined"]],
  ["null", () => ptr(null), ["raised", "PTR argument incorrect type 8"]],
  ["bigint", () => ptr(10n), ["raised", "PTR argument incorrect type 11"]],
]);

check("string", [
  ["double 3", () => string(3), "3"],
  ["minus zero", () => string(-0), "0"],
  ["2.5", () => string(2.5), "2.50"],
  ["0.1", () => string(0.1), "0.10"],
  ["NaN", () => string(NaN), "NaN"],
  ["infinity", () => string(-Infinity), "-inf"],
  ["true", () => string(true), "1"],
  ["undefined", () => string(undefined), "undefined"],
  ["null", () => string(null), "null"],
  ["int32", () => string(int32Five), "5"],
  ["int64", () => string(int64(-7)), "-7"],
  ["struct with toString", () => string({ toString: () => "hi" }), "hi"],
  ["braces stay without arguments", () => string("{0} {oops}"), "{0} {oops}"],
  ["positions", () => string("{1}-{0}", "a", "b"), "b-a"],
  ["automatic numbering", () => string("{}{}", 1, true), "11"],
  ["number argument", () => string("{}", 1.25), "1.25"],
  ["a number as the format", () => string(7, 1), "7"],
  ["width and alignment", () => string("{:>4}|{:<3}|{:^5}|", "ab", "c", "é"), "  ab|c  |  é  |"],
  ["doubled braces", () => string("{{}}{}", 1), "{}1"],
  ["struct argument", () => string("<{}>", { toString: () => "s" }), "<s>"],
  ["texts made before a toString that makes garbage",
   () => string("{}{}{}", 1.5, { toString: () => churn() > 0 ? "x" : "" }, 2.5), "1.50x2.50"],
  ["a raising toString", () => string("{}", { toString: () => { throw "no text"; } }), ["raised", "no text"]],
  ["not UTF-8 in format and argument", () => string(bad + "{}", bad), bad + bad],
  ["index without an argument", () => string("{2}", 1), ["raised", "error encountered when formatting"]],
  ["unclosed field", () => string("{", 1), ["raised", "error encountered when formatting"]],
  ["bad specification", () => string("{:q}", 1), ["raised", "error encountered when formatting"]],
  ["bigint argument", () => string("{}", 10n), ["raised", "incorrect type (unknown) expecting a String (VXGS)"]],
  ["no argument", () => string(), ["raised", "at least 1 argument required in call to 'string', got 0"]],
]);

check("string_ext", [
  ["two numbers", () => string_ext("{0}{1}", [1, 2]), "12"],
  ["mixed values", () => string_ext("{}-{}-{}", [2.5, "x", undefined]), "2.50-x-undefined"],
  ["empty array", () => string_ext("{0}", []), "{0}"],
  ["array object", () => string_ext("{1}{0}", arrayObject), "21"],
  ["many elements", () => string_ext("{11}{0}", [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]), "110"],
  ["too few elements", () => string_ext("{1}", [1]), ["raised", "error encountered when formatting"]],
  ["a number for the array", () => string_ext("{0}", 3), ["raised", "argument 'args' was invalid in call to 'string_ext': TypeError: type error"]],
  ["a struct for the array", () => string_ext("{0}", {}), ["raised", "argument 'args' was invalid in call to 'string_ext': TypeError: type error"]],
]);

// Every test over every kind of value scripts can make: which tests are true, and typeof.
const kindTests = ["is_real", "is_numeric", "is_bool", "is_string", "is_undefined", "is_int32", "is_int64",
                   "is_ptr", "is_method", "is_array", "is_struct", "is_callable", "is_nan", "is_infinity"];
function kindOf(v) {
  const passed = [];
  for (const name of kindTests) if (globalThis[name](v) === true) passed.push(name);
  return [typeOf(v), passed];
}
check("kinds", [
  ["double 5", () => kindOf(5), ["number", ["is_real", "is_numeric"]]],
  ["int32 5", () => kindOf(int32Five), ["int32", ["is_numeric", "is_int32"]]],
  ["int64 5", () => kindOf(int64(5)), ["int64", ["is_numeric", "is_int64"]]],
  ["NaN", () => kindOf(NaN), ["number", ["is_real", "is_numeric", "is_nan"]]],
  ["minus infinity", () => kindOf(-Infinity), ["number", ["is_real", "is_numeric", "is_infinity"]]],
  ["true", () => kindOf(true), ["bool", ["is_numeric", "is_bool"]]],
  ["false", () => kindOf(false), ["bool", ["is_numeric", "is_bool"]]],
  ["text of digits", () => kindOf("123"), ["string", ["is_string"]]],
  ["undefined", () => kindOf(undefined), ["undefined", ["is_undefined"]]],
  ["null", () => kindOf(null), ["null", []]],
  ["ptr", () => kindOf(ptr(1)), ["ptr", ["is_ptr"]]],
  ["struct", () => kindOf({}), ["struct", ["is_struct"]]],
  ["array", () => kindOf([1]), ["array", ["is_array"]]],
  ["array object", () => kindOf(arrayObject), ["array", ["is_array", "is_struct"]]],
  ["function", () => kindOf(real), ["method", ["is_method", "is_struct", "is_callable"]]],
  ["bound method", () => kindOf(method), ["method", ["is_method", "is_struct", "is_callable"]]],
  ["class", () => kindOf(Shape), ["method", ["is_method", "is_struct", "is_callable"]]],
  ["bigint", () => kindOf(10n), ["bigint", []]],
  ["no argument", () => is_nan(), ["raised", "at least 1 argument required in call to 'is_nan', got 0"]],
]);

check("instanceof", [
  ["made by Point", () => instanceOf(point), "Point"],
  ["made by a class", () => instanceOf(circle), "Circle"],
  ["plain struct", () => instanceOf({}), "struct"],
  ["struct without a prototype", () => instanceOf(Object.create(null)), "struct"],
  ["constructor without a name", () => instanceOf(new anonymous()), "struct"],
  ["constructor named ObjectLike", () => instanceOf(new ObjectLike()), "struct"],
  ["constructor that is not a function", () => instanceOf({ constructor: "Point" }), "struct"],
  ["function", () => instanceOf(real), "function"],
  ["bound method", () => instanceOf(method), "function"],
  ["array object", () => instanceOf(arrayObject), "Array"],
  ["number", () => instanceOf(5), undefined],
  ["text", () => instanceOf("s"), undefined],
]);

check("is_instanceof", [
  ["own constructor", () => is_instanceof(point, Point), true],
  ["a constructor further up", () => is_instanceof(circle, Shape), true],
  ["Object at the end of the chain", () => is_instanceof(circle, Object), true],
  ["another constructor", () => is_instanceof(point, Shape), false],
  ["a constructor's own prototype is not made by it", () => is_instanceof(Point.prototype, Point), false],
  ["not an object", () => is_instanceof(5, Object), false],
  ["struct without a prototype", () => is_instanceof(Object.create(null), Object), false],
  ["undefined for the struct", () => is_instanceof({}, undefined), ["raised", "argument 'struct' was invalid in call to 'is_instanceof': ReferenceError: cannot access property of undefined"]],
  ["too few", () => is_instanceof({}), ["raised", "at least 2 arguments required in call to 'is_instanceof', got 1"]],
]);
