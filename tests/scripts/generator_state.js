// A generator's state record is reachable from scripts. A yield index that a script wrote there
// and that names no place in the body makes the body raise, whatever kind of value it is, and
// the generator is finished after that; it never resumes somewhere else.
function* steps() {
  yield "one";
  yield "two";
  yield "three";
}
const written = [99, -1, 4, 3.5, "4", true, undefined, {}];
for (let i = 0; i < 8; i++) {
  const g = steps();
  g.next();
  g["%generatorState%"]["%generatorIndex%"] = written[i];
  try {
    show_debug_message(["resumed", g.next().value]);
  } catch (e) {
    show_debug_message(e.message);
  }
  show_debug_message(g.next().done);
}

// An index of another place of the same body, taken from a second generator, raises too; the
// index of the place where the generator really stopped resumes it.
const ahead = steps();
ahead.next();
ahead.next();
const behind = steps();
behind.next();
const same = steps();
same.next();
same["%generatorState%"]["%generatorIndex%"] = behind["%generatorState%"]["%generatorIndex%"];
show_debug_message(same.next().value);
behind["%generatorState%"]["%generatorIndex%"] = ahead["%generatorState%"]["%generatorIndex%"];
try {
  behind.next();
} catch (e) {
  show_debug_message(e.message);
}

// The state record as the body leaves it: the flags of throw and return are cleared once the
// body has acted on them.
function* patient() {
  for (;;) {
    try {
      yield "waiting";
    } catch (e) {
      // caught, and the generator goes on
    }
  }
}
const p = patient();
p.next();
p.throw("nudge");
const state = p["%generatorState%"];
show_debug_message([state["%throwSet%"], state["%returnSet%"], state["%completed%"]]);
p.return("bye");
show_debug_message([state["%throwSet%"], state["%returnSet%"], state["%completed%"]]);
