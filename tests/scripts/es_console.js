// console.log and alert: "{}" placeholders filled from the further values as the language prints
// them; without further values the message is printed as it is. Headless, alert writes to
// standard error, so this output holds console.log's lines only.
console.log();
console.log("plain");
console.log("{}");
console.log("{}", 1);
console.log("{}", 1.5);
console.log("{} and {}", "a", true);
console.log("no placeholders", 1, 2);
console.log(42);
console.log(null);
console.log("{}", undefined);
console.log("{}", [1, 2]);
console.log("{}", { toString() { return "custom"; } });

// Formatting problems raise before anything is written; so does a symbol.
const attempts = [
  ["too few values", () => console.log("{} {}", 1)],
  ["an unclosed brace", () => console.log("{", 1)],
  ["a symbol message", () => console.log(Symbol())],
  ["a symbol value", () => console.log("{}", Symbol())],
];
for (const [name, attempt] of attempts) {
  try {
    attempt();
    console.log("{}: no error", name);
  } catch (e) {
    console.log("{}: {}: {}", name, e.name, e.message);
  }
}

// The shape: console and window are empty objects over hidden prototypes with one method each.
console.log("{} {}", Object.prototype.hasOwnProperty.call(console, "log"), typeof console.log);
console.log("{} {}", console.error === undefined, console.warn === undefined);
console.log("{} {}", typeof window.alert, window.alert === alert);
console.log("{} {}", console.log.length, alert.length);

alert("alert {}", 1);
window.alert("window.alert");
alert();
console.log("end");
