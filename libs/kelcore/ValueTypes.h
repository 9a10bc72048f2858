// What kind of value a script holds, and conversions from one kind to another, as the value-type
// built-ins answer them (`real`, `bool`, `string`, `int64`, `ptr`, the is_* tests, `typeof`,
// `instanceof`, `is_instanceof`).
//
// The tests never raise: each reads the value's word, its value kind or its type in the registry.
// The conversions raise plain script errors with the shared converters' texts, or their own.
#pragma once

#include <cstdint>
#include <span>

#include "twvm/Value.h"

namespace tw {

class VXArray;
class VXObjectBase;
class VXString;

// ---- what a value stands for ----

// The script array behind an array value: an object whose native object is exactly an Array, or
// an Array leaf; null for anything else.
VXArray* ValueToArrayOrNull(twval v);
bool IsArrayValue(twval v);
// An object instance: an object whose native object is exactly an instance, or such a leaf.
bool IsInstanceValue(twval v);

// ---- conversions ----

// An engine object gives its id; any other object value NaN; the rest converts as a number
// argument does.
double ConvertToReal(twval v);
// A ptr is true when its address is not 0; the rest converts as a bool argument does.
bool ConvertToBool(twval v);
// An engine object gives its id; any other object value 0; the rest converts as an int64
// argument does.
int64_t ConvertToInt64(twval v);
// A ptr value made from the low 48 bits of the value's integer (see the cases in the source).
twval ConvertToPtr(twval v);
// The text of `value`; with further values, that text is a format whose "{}" fields take their
// texts. A string with nothing to format is returned as it is.
VXString* ConvertToString(twval value, std::span<const twval> formatValues);
// The same with the format values taken from an array, in index order.
VXString* ConvertToStringFromArray(twval value, VXArray* formatValues);

// ---- tests ----

bool IsRealWord(twval v);
bool IsNumericKind(twval v);
bool IsBoolWord(twval v);
bool IsStringLeaf(twval v);
bool IsUndefinedValue(twval v);
bool IsInt32Word(twval v);
bool IsInt64Kind(twval v);
bool IsPtrWord(twval v);
bool IsFunctionValue(twval v);
bool IsObjectWord(twval v);
bool IsNanWord(twval v);
bool IsInfinityWord(twval v);

// ---- type names ----

// "number", "string", "method", "array", "struct", "int32", "undefined" (unset too), "ptr",
// "int64", "null", "bool", "bigint", "symbol", else "[[unknown]]"; a new string each time.
VXString* TypeOfValue(twval v);
// The name of what made the value: "instance", "function", a constructor's name or a type
// name ("struct" for plain objects), "accessor", "indexed_accessor"; null for anything else.
VXString* InstanceOfName(twval v);
// Whether `constructor` is the own "constructor" of an object on the value's prototype chain.
bool IsInstanceOf(twval v, const VXObjectBase* constructor);

}  // namespace tw
