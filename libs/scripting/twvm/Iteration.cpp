#include "twvm/Iteration.h"

#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Object.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

template <NameLiteral Name>
twval NotYetSupported(twval, twval, int32_t, twval*) {
    RaiseErrorF("%s is not supported by this runtime yet", Name.text);
}

template <NameLiteral Name>
void DefinePending(VXObjectBase* global, uint32_t length) {
    DefineNativeFunction(global, InternAtom(Name.text), NotYetSupported<Name>, length, Name.text, kAttrDefault);
}

}  // namespace

void RegisterIterationIntrinsics(VXObjectBase* global) {
    DefinePending<"@@ForInIterator@@">(global, 0);
    DefinePending<"@@ForInIteratorGetNext@@">(global, 0);
    DefinePending<"@@ForOfIterator@@">(global, 0);
    DefinePending<"@@ForOfIteratorGetNext@@">(global, 0);
    DefinePending<"@@ForAsyncOfIterator@@">(global, 0);
    DefinePending<"@@ForAsyncOfIteratorGetNext@@">(global, 0);
    DefinePending<"@@IteratorRest@@">(global, 1);
    DefinePending<"@@ObjectIteratorRest@@">(global, 2);
}

}  // namespace tw
