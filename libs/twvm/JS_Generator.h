// Generators and async functions.
//
// The VM has no suspendable frames: a generator's body is an ordinary compiled function that runs
// anew for every resumption. It finds where to continue from the yield index in the generator's
// state record and keeps its variables in its closure object, which each generator gets a copy of.
// The body talks to the runtime through the "@@Generator...@@" intrinsics, whose first argument is
// that closure object; the closure leads back to its generator through "%generator%".
//
// A generator object holds "%generatorState%" (the state record), "%generatorContext%" (the this
// value of the call that made it) and "%func%" (its own copy of the body, carrying the closure).
#pragma once

#include <cstdint>

#include "twvm/Value.h"

namespace tw {

class VXObjectBase;

// A new generator (for an async generator function: an async generator) over a copy of the body
// `f`, made for a call with this value `self` of the generator function `callee`, whose closure
// object the generator copies. Nothing of the body runs.
VXObjectBase* CreateGenerator(twval f, twval self, twval callee);
VXObjectBase* CreateAsyncGenerator(twval f, twval self, twval callee);

// Call entries of generator functions: a new generator whose body has run once, at yield index 0,
// with the call's arguments.
twval GeneratorFunctionCall(twval self, twval callee, int32_t argc, twval* argv);
twval AsyncGeneratorFunctionCall(twval self, twval callee, int32_t argc, twval* argv);

// Construct hooks of GeneratorFunction and AsyncGeneratorFunction: a generator over the last
// argument, a function, with the new target as the generator function.
twval GeneratorFunctionConstruct(twval function, twval newTarget, int32_t argc, twval* argv);
twval AsyncGeneratorFunctionConstruct(twval function, twval newTarget, int32_t argc, twval* argv);

enum class GeneratorResume { kNext, kThrow, kReturn };

struct GeneratorStep {
    twval value;
    bool done;
};

// One resumption as next, throw and return make it, before the result becomes an iterator result
// (and, for an async generator, a promise). The arguments go to the body for kNext; throw and
// return take theirs from argument 0 and run the body with none.
// With `collecting`, the collector may run in the body (the caller holds the generator).
GeneratorStep ResumeGenerator(twval generator, GeneratorResume kind, int32_t argc, twval* argv,
                              bool collecting = false);

// "%Await%" with the closure object of an async body that is about to stop at an await: the
// driver then awaits the value the body stops with rather than taking it as yielded.
void NoteAwait(twval closure);

// The generator intrinsics, defined on the global object.
void RegisterGeneratorIntrinsics(VXObjectBase* global);

}  // namespace tw
