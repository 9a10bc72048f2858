// The Array built-in: the Array object table, the Array constructor and %Array.prototype%.
#pragma once

#include <cstdint>

#include "twvm/Value.h"

namespace tw {

struct ObjectOps;
class VXObjectBase;

// The internal methods of Array objects: element indices and "length" reach the VXArray in the
// native slot, every other key is an ordinary property.
extern const ObjectOps kArrayObjectOps;

// The object a value stands for: the value's own object, or the Array object of a bare array
// value (scripts hold arrays bare). Null for anything else.
VXObjectBase* ObjectOrArrayWrapper(const twval& value);
// The same, raising the plain Error "expected object" for anything else.
VXObjectBase* ExpectObjectOrArray(const twval& value);

// True for script arrays: bare array values and the objects that are or wrap one.
bool JS_IsArray(const twval& value);

// The Array constructor, called or constructed: always a new bare array value.
twval F_Array(twval self, twval callee, int32_t argc, twval* argv);
twval ArrayConstructHook(twval function, twval newTarget, int32_t argc, twval* argv);
twval F_ArrayFrom(twval self, twval callee, int32_t argc, twval* argv);
twval F_ArrayOf(twval self, twval callee, int32_t argc, twval* argv);

// The UTF-16 form of a code point: one unit, or a surrogate pair above 0xFFFF. Returns the count.
int32_t EncodeUtf16CodePoint(uint32_t codePoint, uint16_t* first, uint16_t* second);

}  // namespace tw
