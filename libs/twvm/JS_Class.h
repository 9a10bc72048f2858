// The intrinsics compiled code uses to build classes at run time from plain function objects.
#pragma once

namespace tw {

class VXObjectBase;

// Defines "@@ClassConstructorCreate@@", "@@ClassExtends@@", "@@ClassInitVars@@",
// "@@ClassStaticField@@", "@@ClassMethod@@", "@@ClassGetterMethod@@" and "@@ClassSetterMethod@@"
// on the object (the global object), each with attribute byte 119.
void RegisterClassIntrinsics(VXObjectBase* global);

}  // namespace tw
