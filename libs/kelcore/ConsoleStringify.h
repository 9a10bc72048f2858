// The console printer: the compact JSON-like text that show_debug_message and show_message give
// any script value.
//
//   1.0  7  true  undefined  null  NaN  -inf  00007F3A12C05E40  text
//   [1.0,"a",[]]  {"x":1.0,"f":myFunction}  @ref ds_list  Warning: recursive struct found
//
// A string prints as itself at the top level and quoted, with JSON escapes, inside an array or
// struct. Real numbers use the shortest text that reads back the same, integral ones keeping
// ".0". A struct prints its own enumerable properties in property order (getters run), leaving out
// internal "[[...]]" names and the prototype chain. Values of other kinds (symbols, BigInts,
// unset) print nothing: inside a container they are left out, key and all.
#pragma once

#include <cstdint>
#include <string>

#include "twvm/Value.h"

namespace tw {

class VXString;

// The console text of a value, as a new script string.
VXString* Kel_Console_stringify(twval value);
// The same text as native bytes (a string may hold zero bytes).
std::string ConsoleText(twval value);

// Data structures print as a marker naming their kind ("@ref ds_list"), never their contents.
// Their module registers each class with its marker at start-up; a value is tested against the
// classes in registration order, subclasses included.
void RegisterConsoleReferenceMarker(uint16_t typeId, const char* marker);

}  // namespace tw
