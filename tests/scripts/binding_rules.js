// Bindings that must fail, and bindings that must not.

const outcomes = [
  // A pattern that reads nothing still refuses undefined and null.
  ["{} parameter given null", () => { function f({}) {} f(null); }],
  ["{} parameter given nothing", () => { function f({}) {} f(); }],
  ["var {} = undefined", () => { var {} = undefined; }],
  ["{...rest} = null", () => { let rest; ({ ...rest } = null); }],
  ["{a} = null", () => { const { a } = null; }],
  ["{} = 0", () => { const {} = 0; return "bound"; }],
  // A default value reads only the parameters bound before it.
  ["(a = b, b)", () => { function f(a = b, b) {} f(); }],
  ["({a = a})", () => { function f({ a = a }) {} f({}); }],
  ["a closure in the list run too early", () => { function f(a = () => b, c = a(), b) {} f(); }],
  ["(b, a = b)", () => { function f(b, a = b) { return a; } return f(3); }],
  ["([a, b = a])", () => { function f([a, b = a]) { return b; } return f([4]); }],
  ["a closure in the list run later", () => { function f(a = () => b, b) { return a(); } return f(undefined, 5); }],
];
for (const [what, run] of outcomes) {
  let result;
  try {
    result = run();
  } catch (e) {
    result = e instanceof TypeError ? "TypeError" : e instanceof ReferenceError ? "ReferenceError" : `other: ${e}`;
  }
  show_debug_message(`${what}: ${result}`);
}

// A function expression's own name is hidden by the declarations and parameters of its body.
const withLet = function n() { let n = "let"; return n; };
const withParameter = function n(n) { return n; };
const withVar = function n() { var n; return typeof n; };
const alone = function n() { return typeof n; };
show_debug_message(`${withLet()} ${withParameter("parameter")} ${withVar()} ${alone()}`);
