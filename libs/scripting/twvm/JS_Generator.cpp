/*
 * Defines the generator intrinsics on the global object as native functions that raise an error
 * naming themselves when called. Registration goes through one template per intrinsic name, which
 * pairs the name with its own callback.
 */
#include "twvm/JS_Generator.h"

#include "twvm/Errors.h"
#include "twvm/EsLibrary.h"
#include "twvm/Function.h"
#include "twvm/Object.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// The callback signature has no room for context, so the name travels as a template argument and
// each name gets its own function.
template <NameLiteral Name>
twval NotYetSupported(twval, twval, int32_t, twval*) {
    RaiseErrorF("%s is not supported by this runtime yet", Name.text);
}

// One literal supplies the property atom, the function name and the error text, so the three
// cannot drift apart.
template <NameLiteral Name>
void DefinePending(VXObjectBase* global, uint32_t length) {
    DefineNativeFunction(global, InternAtom(Name.text), NotYetSupported<Name>, length, Name.text, kAttrDefault);
}

}  // namespace

void GeneratorInit() {}
void AsyncFunctionInit() {}
void AsyncGeneratorInit() {}

void RegisterGeneratorIntrinsics(VXObjectBase* global) {
    DefinePending<"@@GeneratorGetState@@">(global, 1);
    DefinePending<"@@GeneratorYield@@">(global, 3);
    DefinePending<"@@GeneratorComplete@@">(global, 1);
    DefinePending<"@@GeneratorGetYieldIndex@@">(global, 1);
    DefinePending<"@@GeneratorYieldStar@@">(global, 2);
    DefinePending<"@@GeneratorYieldStarActive@@">(global, 1);
    DefinePending<"@@GeneratorYieldStarActivate@@">(global, 2);
    DefinePending<"@@GeneratorIsReturnSet@@">(global, 2);
    DefinePending<"@@GeneratorGetReturnValue@@">(global, 2);
    DefinePending<"@@GeneratorIsThrowSet@@">(global, 2);
    DefinePending<"@@GeneratorGetThrowValue@@">(global, 2);
}

}  // namespace tw
