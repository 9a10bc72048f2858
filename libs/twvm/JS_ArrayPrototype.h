// The members of %Array.prototype%, which the Array built-in installs.
#pragma once

namespace tw {

class CScriptRef;
class VXObjectBase;

// Defines the thirty-one members on %Array.prototype%; returns "values", which is also its @@iterator.
CScriptRef* DefineArrayPrototypeMembers(VXObjectBase* prototype);

}  // namespace tw
