// The Object constructor, Object.prototype, and the object-level operations other built-ins share.
#pragma once

#include <cstdint>

#include "twvm/Object.h"

namespace tw {

class VXArray;

// Makes Object.prototype, the Object constructor and the prototype of Kel object literals, and
// defines "Object" on the global object. Runs once, after the Function init.
void ObjectInit();

// Object.prototype.toString: "[object <tag>]".
twval F_ObjectPrototypeToString(twval self, twval callee, int32_t argc, twval* argv);

// The stored value of the property on the object or the nearest prototype (raw prototype links);
// accessors come back as accessor values, no getter runs. Unset when nothing has it.
twval LookupProperty(VXObjectBase* object, uint32_t atom);

// Keys (kind 0), values (kind 1) or [key, value] pairs (kind 2) of the own enumerable properties.
VXArray* EnumerableOwnProperties(VXObjectBase* object, int kind, bool collecting = false);
// The own string keys (symbols excluded, internal "[[...]]" names hidden), enumerable or not.
VXArray* GetOwnPropertyNamesArray(VXObjectBase* object);

// The body of Object.defineProperties: (target, properties).
// With `collecting`, the getters it reaches may collect; the caller holds the arguments.
twval ObjectDefineProperties(int32_t argc, const twval* argv, bool collecting = false);

enum class IntegrityLevel { kSealed, kFrozen };
void SetIntegrityLevel(const twval& object, IntegrityLevel level);

}  // namespace tw
