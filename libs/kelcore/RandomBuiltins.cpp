// The random built-ins: they convert their arguments and draw on the script generator
// (base/Well512.h, KelRandom.h).
#include "kelcore/RandomBuiltins.h"

#include "base/Well512.h"
#include "kelcore/KelRandom.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

double Impl_random(double val) { return RandomReal(val); }
double Impl_random_range(double val1, double val2) { return RandomRealBetween(val1, val2); }
double Impl_irandom(int64_t val) { return static_cast<double>(RandomIntUpTo(val)); }
double Impl_irandom_range(int64_t val1, int64_t val2) { return static_cast<double>(RandomIntBetween(val1, val2)); }

// Converts its own argument, so a refused value raises the converter's error as it stands.
double Impl_random_set_seed(twval val) {
    Well512Seed(ScriptRandom, ArgToUInt32(val));
    return 0.0;
}

double Impl_random_get_seed() { return ScriptRandom.seed; }
double Impl_randomise() { return RandomiseScriptSeed(); }

// The argument is returned as it was passed: a string stays a string.
twval Impl_choose(const BuiltinCall& call) {
    if (call.argc <= 0) return BoxDouble(0.0);
    return call.argv[RandomChoice(call.argc)];
}

}  // namespace

void DefineRandomBuiltins() {
    DefineBuiltin<Impl_random, "random", "val">();
    DefineBuiltin<Impl_random_range, "random_range", "val1", "val2">();
    DefineBuiltin<Impl_irandom, "irandom", "val">();
    DefineBuiltin<Impl_irandom_range, "irandom_range", "val1", "val2">();
    DefineBuiltin<Impl_random_set_seed, "random_set_seed", "val">();
    DefineBuiltin<Impl_random_get_seed, "random_get_seed">();
    DefineBuiltin<Impl_randomise, "randomize">();
    DefineBuiltin<Impl_randomise, "randomise">();
    DefineVariadicBuiltin<Impl_choose, "choose", 0>();
}

}  // namespace tw
