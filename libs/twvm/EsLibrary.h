// The initialisers of the ECMAScript built-in objects that InitESLibrary runs, in its order. The
// ones whose objects do not exist yet are empty until their built-ins arrive; the order is fixed
// here so each one only has to fill its body.
#pragma once

namespace tw {

void SymbolInit();              // the well-known symbols' atoms (Symbol itself comes with the modules)
void IteratorPrototypesInit();  // %IteratorPrototype% and its relatives
void ArrayInit();               // Array (and the Array Iterator prototype)
void StringInit();              // String
void BigIntInit();              // BigInt
void RegExpInit();              // RegExp
void GeneratorInit();           // generator functions and objects
void AsyncFunctionInit();       // async functions
void AsyncGeneratorInit();      // async generator functions and objects

}  // namespace tw
