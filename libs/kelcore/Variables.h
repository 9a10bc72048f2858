// Variables reached by name at run time: the user's globals, the own variables of instances named
// by a designator, the properties of structs, name handles and static structs (prototypes).
#pragma once

#include <cstdint>
#include <vector>

#include "twvm/Value.h"

namespace tw {

class CScriptRef;
class VXArray;
class VXObjectBase;

// ---- globals (the user global object) ----

bool GlobalVariableExists(const char* name);
twval GlobalVariableGet(const char* name);
void GlobalVariableSet(const char* name, twval value);

// ---- instance designators ----

// The script objects of the instances a designator names, in order: an object resource gives its
// own instances (not its children's); an instance itself; any other object raises "type error"; a
// string is read as a base-10 integer ("Illegal with parameter" when it does not start with one);
// any other value converts to an int32, of which only -3 (all) names instances: those of every
// object counted in the current room. Every other number names none.
std::vector<VXObjectBase*> DesignatedInstances(twval designator);

// Own variables only: the built-in variables on the instance prototype are not seen.
bool InstanceVariableExists(twval designator, const char* name);
// The first designated instance that has the variable gives its value; undefined when none has it.
twval InstanceVariableGet(twval designator, const char* name);
// Defines or overwrites the variable on every designated instance that is extensible.
void InstanceVariableSet(twval designator, const char* name, twval value);
// The own variable names of the instances the value stands for (an object resource's own
// instances, or an instance), each name once, in the order first met; an empty array for a value
// that is not an object or an object that stands for no instance. The global object raises "type
// error".
VXArray* InstanceVariableNames(twval value);

// ---- structs ----

// The own string-keyed names of an object in property order, internal "[[...]]" names left out;
// a proxy lists its target's.
void OwnVariableNames(VXObjectBase* object, std::vector<twval>& names);
// A handle for struct_get_from_hash: a symbol whose atom is the interned name.
twval NameHandle(const char* name);
// Calls callback(name, value) with `self` as the caller's self for each own variable of the
// object, through the VM's entry for calls from native code; the results are ignored.
void StructForEach(VXObjectBase* object, CScriptRef* callback, VXObjectBase* self);

// ---- static structs ----

// A function's "prototype" (its own prototype link when it has none), any other object's
// prototype link; undefined when that is not an object, or for a value that is not an object.
twval StaticGet(twval value);
// Sets the first object's prototype to the second through [[SetPrototypeOf]], a refusal ignored;
// nothing happens unless both are objects.
void StaticSet(twval target, twval staticStruct);

}  // namespace tw
