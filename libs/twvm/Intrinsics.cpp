/*
 * Holds the single process-wide instances of both tables; only the symbol table is filled here.
 */
#include "twvm/Intrinsics.h"

#include "twvm/Atoms.h"

namespace tw {

Intrinsics gIntrinsics;
// Static storage leaves the ids zero until InitWellKnownSymbols runs.
WellKnownSymbols gSymbols;

// A field added to WellKnownSymbols needs its own assignment here, or it stays zero.
void InitWellKnownSymbols() {
    gSymbols.iterator = NewSymbolAtom();
    gSymbols.asyncIterator = NewSymbolAtom();
    gSymbols.hasInstance = NewSymbolAtom();
    gSymbols.isConcatSpreadable = NewSymbolAtom();
    gSymbols.match = NewSymbolAtom();
    gSymbols.matchAll = NewSymbolAtom();
    gSymbols.replace = NewSymbolAtom();
    gSymbols.search = NewSymbolAtom();
    gSymbols.species = NewSymbolAtom();
    gSymbols.split = NewSymbolAtom();
    gSymbols.toPrimitive = NewSymbolAtom();
    gSymbols.toStringTag = NewSymbolAtom();
    gSymbols.unscopables = NewSymbolAtom();
}

}  // namespace tw
