// The intrinsics compiled code uses to build classes at run time from plain function objects.
#pragma once

namespace tw {

class VXObjectBase;

// Defines "@@ClassConstructorCreate@@", "@@ClassExtends@@", "@@ClassInitVars@@",
// "@@ClassStaticField@@", "@@ClassMethod@@", "@@ClassGetterMethod@@" and "@@ClassSetterMethod@@"
// on the object (the global object), each with attribute byte 119.
void RegisterClassIntrinsics(VXObjectBase* global);

// Defines the private-name intrinsics ("@@PrivateName@@", "@@PrivateGet@@", "@@PrivateSet@@",
// "@@PrivateDefine@@", "@@PrivateHas@@") and the super references ("@@SuperGet@@",
// "@@SuperSet@@") the same way.
void RegisterClassMemberIntrinsics(VXObjectBase* global);

}  // namespace tw
