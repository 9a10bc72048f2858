// Bound methods, script calls, variables and structs by name, static structs and deep copies, as
// scripts call them. Only mismatches print, each naming its case, so the expected output is the
// section lines alone.
function same(a, b) {
  if (Array.isArray(a) || Array.isArray(b)) {
    if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!same(a[i], b[i])) return false;
    return true;
  }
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

function args() {
  return Array.from(arguments);
}
function selfName() {
  return this.name;
}
const abc = ["a", "b", "c"];
const named = { name: "named" };
const other = { name: "other" };
const bound = method(named, selfName);
const unbound = method(undefined, selfName);

check("methods", [
  ["bound self", () => bound(), "named"],
  ["method of a method takes the new self", () => method(other, bound)(), "other"],
  ["the source method keeps its self", () => { method(other, bound); return bound(); }, "named"],
  ["self of a method", () => method_get_self(bound) === named, true],
  ["self of an unbound copy", () => method_get_self(unbound), undefined],
  ["an unbound copy runs with its caller's self", () => unbound.call(other), "other"],
  ["a bound method ignores its caller's self", () => bound.call(other), "named"],
  ["the copied function is unchanged", () => method_get_self(selfName), undefined],
  ["index of a function", () => method_get_index(selfName), -1],
  ["index of a number", () => method_get_index(3), ["raised", "argument 'method' was invalid in call to 'method_get_index': TypeError: expected function"]],
  ["method of a number", () => method(named, 3), ["raised", "argument 'f' was invalid in call to 'method': TypeError: expected function"]],
  ["name of a script function", () => script_get_name(selfName), "selfName"],
  ["name of a built-in", () => script_get_name(string_length), "string_length"],
  ["name of a bound method", () => script_get_name(bound), "selfName"],
]);

check("script_exists", [
  ["a number", () => script_exists(1), false],
  ["a string", () => script_exists("args"), false],
  ["a struct", () => script_exists({}), false],
  ["undefined", () => script_exists(undefined), false],
  ["a function", () => script_exists(args), true],
  ["a bound method", () => script_exists(bound), true],
  ["a built-in", () => script_exists(show_debug_message), true],
]);

check("method_call", [
  ["all", () => method_call(args, abc), ["a", "b", "c"]],
  ["offset 1", () => method_call(args, abc, 1), ["b", "c"]],
  ["offset -1", () => method_call(args, abc, -1), ["c"]],
  ["offset past the end", () => method_call(args, abc, 5), []],
  ["count 2", () => method_call(args, abc, 0, 2), ["a", "b"]],
  ["count past the end", () => method_call(args, abc, 1, 9), ["b", "c"]],
  ["offset 2, count -2", () => method_call(args, abc, 2, -2), ["c", "b"]],
  ["count -1", () => method_call(args, abc, 0, -1), ["a"]],
  ["count -9 from the end", () => method_call(args, abc, 2, -9), ["c", "b", "a"]],
  ["offset -5", () => method_call(args, abc, -5), [undefined, undefined, "a"]],
  ["offset -5, count 1", () => method_call(args, abc, -5, 1), [undefined]],
  // Reading back from below position -1 reads nothing.
  ["offset -5, count -1", () => method_call(args, abc, -5, -1), []],
  ["offset -4, count -1", () => method_call(args, abc, -4, -1), []],
  ["offset the int32 minimum", () => method_call(args, abc, -2147483648, -2147483648), []],
  ["count the int32 minimum", () => method_call(args, abc, 2, -2147483648), ["c", "b", "a"]],
  ["count the int32 maximum", () => method_call(args, abc, 2147483647, 2147483647), []],
  ["holes read as undefined", () => method_call(args, [1, , 3]), [1, undefined, 3]],
  ["an empty array", () => method_call(args, []), []],
  ["more than a call may take", () => { const a = []; a.length = 4294967295; return method_call(args, a, 0); }, ["raised", "too many arguments"]],
  ["the caller's self", () => method_call(selfName, []), undefined],
  ["a bound method's self", () => method_call(bound, []), "named"],
  ["script_execute_ext", () => script_execute_ext(args, abc, 2, -2), ["c", "b"]],
  ["not an array", () => method_call(args, "abc"), ["raised", "argument 'args' was invalid in call to 'method_call': TypeError: type error"]],
  ["not a function", () => script_execute_ext(3, abc), ["raised", "argument 'method' was invalid in call to 'script_execute_ext': TypeError: expected function"]],
  ["an offset that is no number", () => method_call(args, abc, "x"), ["raised", "argument 'offset' was invalid in call to 'method_call': Error: unable to convert string \"x\" to integer"]],
  ["too few", () => method_call(args), ["raised", "at least 2 arguments required in call to 'method_call', got 1"]],
  ["an error in the call", () => method_call(() => { throw "inner"; }, []), ["raised", "inner"]],
]);

// Numbers no int32 holds: NaN and the infinities read as 0, the others as the int32 minimum.
check("method_call with numbers outside int32", [
  ["offset NaN", () => method_call(args, abc, NaN), ["a", "b", "c"]],
  ["offset Infinity", () => method_call(args, abc, Infinity), ["a", "b", "c"]],
  ["offset -Infinity", () => method_call(args, abc, -Infinity), ["a", "b", "c"]],
  ["offset 1e300", () => method_call(args, abc, 1e300), [undefined, undefined, undefined]],
  ["offset -1e300", () => method_call(args, abc, -1e300), [undefined, undefined, undefined]],
  ["count NaN", () => method_call(args, abc, 0, NaN), []],
  ["count Infinity", () => method_call(args, abc, 0, Infinity), []],
  ["count 1e300", () => method_call(args, abc, 0, 1e300), ["a"]],
  ["count -1e300", () => method_call(args, abc, 2, -1e300), ["c", "b", "a"]],
]);

check("script_execute", [
  ["arguments in order", () => script_execute(args, 1, "two", abc), [1, "two", abc]],
  ["no arguments", () => script_execute(args), []],
  ["a bound method", () => script_execute(bound), "named"],
  ["not a function", () => script_execute("args"), ["raised", "argument 'method' was invalid in call to 'script_execute': TypeError: expected function"]],
  ["too few", () => script_execute(), ["raised", "at least 1 argument required in call to 'script_execute', got 0"]],
]);

// ---- variables and structs ----

function Point() {
  this.x = 1;
}
Point.prototype.kind = "point";
const point = new Point();

check("globals", [
  ["never assigned", () => variable_global_exists("reflection_never_set"), false],
  ["read before it is set", () => variable_global_get("reflection_score"), undefined],
  ["set, then exists", () => { variable_global_set("reflection_score", 7); return variable_global_exists("reflection_score"); }, true],
  ["set, then read", () => variable_global_get("reflection_score"), 7],
  ["a name that is no string", () => variable_global_exists(12), false],
]);

check("structs", [
  ["exists on the prototype", () => struct_exists(point, "kind"), true],
  ["not in the names", () => struct_get_names(point), ["x"]],
  ["missing", () => variable_struct_exists(point, "y"), false],
  ["read through the prototype", () => struct_get(point, "kind"), "point"],
  ["read a missing name", () => variable_struct_get(point, "y"), undefined],
  ["write", () => { const s = { a: 1 }; struct_set(s, "b", 2); return struct_get_names(s); }, ["a", "b"]],
  ["names count", () => variable_struct_names_count({ a: 1, b: 2 }), 2],
  ["names count of an empty struct", () => struct_names_count({}), 0],
  ["remove", () => { const s = { a: 1, b: 2 }; return [struct_remove(s, "a"), struct_get_names(s)]; }, [true, ["b"]]],
  ["remove a missing name", () => variable_struct_remove({}, "a"), true],
  ["remove a fixed name", () => { const s = {}; Object.defineProperty(s, "a", { value: 1 }); return struct_remove(s, "a"); }, false],
  ["a getter runs", () => struct_get({ get g() { return "got"; } }, "g"), "got"],
  ["a setter runs", () => { let seen; struct_set({ set v(x) { seen = x; } }, "v", 4); return seen; }, 4],
  ["remove from no struct", () => struct_remove(undefined, "a"), ["raised", "argument 'str' was invalid in call to 'struct_remove': ReferenceError: cannot access property of undefined"]],
]);

const score = variable_get_hash("score");
check("name handles", [
  ["a symbol", () => typeof score, "symbol"],
  ["the same name, the same key", () => { const s = {}; s[variable_get_hash("score")] = 1; return s[score]; }, 1],
  ["read", () => struct_get_from_hash({ score: 12 }, score), 12],
  ["write", () => { const s = {}; struct_set_from_hash(s, score, 5); return struct_get(s, "score"); }, 5],
  ["a name in place of a handle", () => struct_get_from_hash({ score: 3 }, "score"), 3],
  ["a missing name", () => struct_get_from_hash({}, score), undefined],
]);

check("struct_foreach", [
  ["an empty struct", () => { let calls = 0; struct_foreach({}, () => calls++); return calls; }, 0],
  ["names and values in order", () => { const seen = []; struct_foreach({ a: 1, b: "two" }, (n, v) => seen.push(n, v)); return seen; }, ["a", 1, "b", "two"]],
  ["own names only", () => { const seen = []; struct_foreach(point, (n) => seen.push(n)); return seen; }, ["x"]],
  ["an error in the callback", () => struct_foreach({ a: 1 }, () => { throw "stop"; }), ["raised", "stop"]],
  ["not a function", () => struct_foreach({}, 3), ["raised", "argument 'callback' was invalid in call to 'struct_foreach': TypeError: expected function"]],
]);

check("static structs", [
  ["a plain struct", () => static_get({}) === Object.prototype, true],
  ["a constructed struct", () => static_get(point) === Point.prototype, true],
  ["a constructor", () => static_get(Point) === Point.prototype, true],
  ["a function without prototype", () => static_get(() => 1) === Function.prototype, true],
  ["a number", () => static_get(3), undefined],
  ["set, then get", () => { const a = {}, b = { inherited: 1 }; static_set(a, b); return [static_get(a) === b, a.inherited]; }, [true, 1]],
  ["set a number", () => { const a = {}; static_set(a, 3); return static_get(a) === Object.prototype; }, true],
  ["set on a number", () => static_set(3, {}), undefined],
  ["a cycle is refused quietly", () => { const a = {}, b = {}; static_set(b, a); static_set(a, b); return static_get(a) === Object.prototype; }, true],
]);

check("instance designators without a room", [
  ["all", () => variable_instance_exists(-3, "x"), false],
  ["all as text", () => variable_instance_get("-3", "x"), undefined],
  ["a number", () => variable_instance_get(100001, "x"), undefined],
  ["NaN", () => variable_instance_exists(NaN, "x"), false],
  ["1e300", () => variable_instance_exists(1e300, "x"), false],
  ["-Infinity", () => variable_instance_set(-Infinity, "x", 1), undefined],
  ["text that is no number", () => variable_instance_get("abc", "v"), ["raised", "Illegal with parameter"]],
  ["a struct", () => variable_instance_get({}, "v"), ["raised", "type error"]],
  ["names of a number", () => variable_instance_get_names(3), []],
  ["names of a struct", () => variable_instance_get_names({ a: 1 }), []],
  ["names count of a struct", () => variable_instance_names_count({ a: 1, b: 2 }), 2],
]);

// ---- deep copies ----

const selfRef = { n: 1 };
selfRef.self = selfRef;
selfRef.own = method(selfRef, function () { return this.n; });
selfRef.foreign = method(other, selfName);

function nestedCopies(copy, source) {
  let depth = 0;
  while (copy !== source && depth < 100) {
    copy = copy.self;
    depth++;
  }
  return depth;
}

check("variable_clone", [
  ["a cycle is copied twelve times", () => nestedCopies(variable_clone(selfRef), selfRef), 12],
  ["a cycle with depth 3", () => nestedCopies(variable_clone(selfRef, 3), selfRef), 3],
  ["an own method is rebound", () => { const c = variable_clone(selfRef); return [method_get_self(c.own) === c, c.own !== selfRef.own]; }, [true, true]],
  ["the source method keeps its self", () => { variable_clone(selfRef); return method_get_self(selfRef.own) === selfRef; }, true],
  ["rebound at depth 1", () => { const c = variable_clone(selfRef, 1); return method_get_self(c.own) === c; }, true],
  ["a foreign method is copied, still bound", () => { const c = variable_clone(selfRef); return [c.foreign !== selfRef.foreign, method_get_self(c.foreign) === other]; }, [true, true]],
  ["a foreign method at depth 1 is shared", () => variable_clone(selfRef, 1).foreign === selfRef.foreign, true],
  ["depth 1 shares what is nested", () => { const s = { inner: {}, list: [1] }; const c = variable_clone(s, 1); return [c !== s, c.inner === s.inner, c.list === s.list]; }, [true, true, true]],
  ["nested values are copied", () => { const s = { inner: { v: [1, { w: 2 }] } }; const c = variable_clone(s); return [c.inner !== s.inner, c.inner.v !== s.inner.v, c.inner.v[1] !== s.inner.v[1], c.inner.v[1].w]; }, [true, true, true, 2]],
  ["a shared array stays shared", () => { const a = [1, 2]; const c = variable_clone({ x: a, y: a }); return [c.x === c.y, c.x !== a, c.x]; }, [true, true, [1, 2]]],
  ["array elements are not rebound", () => { const s = {}; s.list = [method(s, selfName)]; const c = variable_clone(s); return method_get_self(c.list[0]) === s; }, true],
  ["holes become undefined", () => { const c = variable_clone([1, , 3]); return [c.length, 1 in c, c[1]]; }, [3, true, undefined]],
  ["a long sparse array copies what it holds", () => { const s = []; s.length = 4294967295; s[7] = { v: 1 }; const c = variable_clone(s); return [c.length, c[7] !== s[7], c[7].v, 6 in c]; }, [4294967295, true, 1, false]],
  ["a constructed struct becomes plain", () => { const c = variable_clone(point); return [static_get(c) === Object.prototype, c instanceof Point, struct_get_names(c)]; }, [true, false, ["x"]]],
  ["a getter's value is copied", () => { const c = variable_clone({ get g() { return 5; } }); return Object.getOwnPropertyDescriptor(c, "g").value; }, 5],
  ["an error in a getter", () => variable_clone({ get g() { throw "getter"; } }), ["raised", "getter"]],
  ["a function is copied", () => { const c = variable_clone(selfName); return [c !== selfName, c.call(named)]; }, [true, "named"]],
  ["a negative depth copies no struct", () => variable_clone(selfRef, -1) === selfRef, true],
  ["a negative depth copies no array", () => variable_clone(abc, -5) === abc, true],
  ["a negative depth copies no function", () => variable_clone(selfName, -1) === selfName, true],
  ["depth NaN", () => variable_clone(selfRef, NaN) === selfRef, true],
  ["depth Infinity", () => variable_clone(selfRef, Infinity) === selfRef, true],
  ["depth 1e300", () => variable_clone(selfRef, 1e300) === selfRef, true],
  ["a number", () => variable_clone(2.5, 5), 2.5],
  ["a string", () => variable_clone("text", 0), "text"],
  ["undefined", () => variable_clone(undefined), undefined],
  ["a depth that is no number", () => variable_clone({}, "x"), ["raised", "argument 'max_depth' was invalid in call to 'variable_clone': Error: unable to convert string \"x\" to integer"]],
  ["too few", () => variable_clone(), ["raised", "at least 1 argument required in call to 'variable_clone', got 0"]],
]);
