// Generators and exceptions: throw() is thrown at the yield (a catch around it sees it), return()
// leaves through the finally blocks around the yield, and every way out finishes the generator.
function result(r) { return [r.value, r.done]; }
let log = [];
let logged = 0;
function note(x) { log[logged++] = x; }
function flush() {
  show_debug_message(log);
  log = [];
  logged = 0;
}

// Yields inside try, catch and finally, run to the end.
function* guarded() {
  try {
    yield "in try";
    throw "boom";
  } catch (e) {
    yield "caught " + e;
  } finally {
    yield "in finally";
  }
  yield "after";
}
const g1 = guarded();
for (let r = g1.next(); !r.done; r = g1.next()) note(r.value);
flush();

// throw() caught inside the generator: the catch runs and the generator goes on.
function* resilient() {
  for (let i = 0; i < 3; i++) {
    try {
      yield i;
    } catch (e) {
      note("caught " + e);
    }
  }
  return "done";
}
const g2 = resilient();
g2.next();
note(result(g2.throw("first")));                         // caught first, then yields 1
note(result(g2.next()));
note(result(g2.throw("second")));                        // caught second, then the return value
note(result(g2.next()));
flush();

// throw() that nothing in the generator catches: it reaches the caller and finishes the
// generator; the finally blocks on the way run.
function* fragile() {
  try {
    yield 1;
    yield 2;
  } finally {
    note("fragile finally");
  }
}
const g3 = fragile();
g3.next();
try {
  g3.throw("escaped");
} catch (e) {
  note("caller got " + e);
}
note(result(g3.next()));
flush();

// An exception thrown by the body itself finishes the generator too.
function* failing() {
  yield "ok";
  throw new Error("body failed");
}
const g4 = failing();
g4.next();
try {
  g4.next();
} catch (e) {
  note(e.message);
}
note(result(g4.next()));
flush();

// return(v) runs the finally blocks around the yield, inner first, and finishes with v.
function* cleanup() {
  try {
    try {
      yield "working";
      note("not reached");
    } finally {
      note("inner finally");
    }
  } finally {
    note("outer finally");
  }
}
const g5 = cleanup();
g5.next();
note(result(g5.return("stopped")));
note(result(g5.next()));
note(result(g5.return("again")));                        // a finished generator just answers
flush();

// A finally block that yields during return(): the generator yields from it, then finishes
// with the value given to return.
function* stubborn() {
  try {
    yield "a";
  } finally {
    yield "from finally";
    note("finally resumed");
  }
}
const g6 = stubborn();
g6.next();
note(result(g6.return("late")));
note(result(g6.next()));
flush();

// A return() caught by nothing else still runs a catch-less finally that throws: that
// exception replaces the return.
function* replaced() {
  try {
    yield 1;
  } finally {
    throw "from finally";
  }
}
const g7 = replaced();
g7.next();
try {
  g7.return(5);
} catch (e) {
  note(e);
}
note(result(g7.next()));
flush();

// throw() and return() before the first next: the body never runs.
function* neverStarted() {
  note("body ran");
  yield 1;
}
const g8 = neverStarted();
try {
  g8.throw("early");
} catch (e) {
  note("thrown " + e);
}
note(result(g8.next()));
const g9 = neverStarted();
note(result(g9.return("early return")));
note(result(g9.next()));
flush();

// A return statement inside try/finally in the body, and the finally's own return winning.
function* returns(which) {
  try {
    yield "started";
    return "from try";
  } finally {
    note("finally");
    if (which) return "from finally";
  }
}
const g10 = returns(false);
g10.next();
note(result(g10.next()));
const g11 = returns(true);
g11.next();
note(result(g11.next()));
flush();

// throw() on a finished generator throws its argument.
const g12 = returns(false);
g12.next();
g12.next();
try {
  g12.throw("after the end");
} catch (e) {
  note(e);
}
flush();

// A thrown value caught in the catch, with a yield inside the catch that takes throw() too.
function* nested() {
  try {
    yield "outer try";
  } catch (e) {
    try {
      yield "inner try after " + e;
    } catch (e2) {
      yield "inner catch " + e2;
    }
  }
}
const g13 = nested();
note(g13.next().value);
note(g13.throw("x").value);
note(g13.throw("y").value);
note(result(g13.next()));
flush();

// A generator that reaches its own next while it runs gets a TypeError there, and goes on.
let self;
function* reentrant() {
  yield 1;
  try {
    self.next();
  } catch (e) {
    yield e instanceof TypeError;
  }
  yield 3;
}
self = reentrant();
for (let r = self.next(); !r.done; r = self.next()) note(r.value);
flush();
