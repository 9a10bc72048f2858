// Objects and atoms the whole VM refers to: the built-in prototypes (set as the library
// initialisers make them; null before) and the well-known symbols.
#pragma once

#include <cstdint>

#include "twvm/Value.h"

namespace tw {

class VXObjectBase;

struct Intrinsics {
    VXObjectBase* objectPrototype = nullptr;
    VXObjectBase* functionPrototype = nullptr;
    VXObjectBase* generatorFunctionPrototype = nullptr;
    VXObjectBase* asyncGeneratorFunctionPrototype = nullptr;
    VXObjectBase* asyncFunctionPrototype = nullptr;
    VXObjectBase* arrayPrototype = nullptr;
    VXObjectBase* iteratorPrototype = nullptr;
    VXObjectBase* asyncIteratorPrototype = nullptr;
    VXObjectBase* asyncFromSyncIteratorPrototype = nullptr;
    VXObjectBase* arrayIteratorPrototype = nullptr;
    VXObjectBase* stringIteratorPrototype = nullptr;
    VXObjectBase* generatorPrototype = nullptr;
    VXObjectBase* asyncGeneratorPrototype = nullptr;
    VXObjectBase* userGlobalObject = nullptr;
    VXObjectBase* kelObjectPrototype = nullptr;
    VXObjectBase* numberPrototype = nullptr;
    VXObjectBase* stringPrototype = nullptr;
    VXObjectBase* booleanPrototype = nullptr;
    VXObjectBase* bigIntPrototype = nullptr;
    VXObjectBase* symbolPrototype = nullptr;
    // The seven error types by error kind (Error, EvalError, RangeError, ReferenceError,
    // SyntaxError, TypeError, URIError): their constructors and prototypes.
    VXObjectBase* errorConstructors[7] = {};
    VXObjectBase* errorPrototypes[7] = {};
    // Makers of the wrapper objects of primitive values, installed with their built-in objects;
    // until then ToObject makes an ordinary object holding the value in the kind's internal slot.
    VXObjectBase* (*numberObjectCreate)(const twval& value) = nullptr;
    VXObjectBase* (*stringObjectCreate)(const twval& value) = nullptr;
    VXObjectBase* (*booleanObjectCreate)(const twval& value) = nullptr;
    VXObjectBase* (*bigIntObjectCreate)(const twval& value) = nullptr;
    VXObjectBase* (*symbolObjectCreate)(const twval& value) = nullptr;
    // Call entries of generator functions, installed by the generator runtime.
    twval (*generatorCall)(twval self, twval callee, int32_t argc, twval* argv) = nullptr;
    twval (*asyncGeneratorCall)(twval self, twval callee, int32_t argc, twval* argv) = nullptr;
};
extern Intrinsics gIntrinsics;

struct WellKnownSymbols {
    uint32_t iterator, asyncIterator, hasInstance, isConcatSpreadable, match, matchAll, replace, search, species, split,
        toPrimitive, toStringTag, unscopables;
};
extern WellKnownSymbols gSymbols;
// Makes the well-known symbol atoms in the calling thread's atom table; the VM start calls it once.
void InitWellKnownSymbols();

}  // namespace tw
