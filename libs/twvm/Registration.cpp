/*
 * Puts native functions, accessors, constants, hidden prototypes and constructors on script
 * objects as properties. Plain functions go in as lazy records, and the returned BuiltinRef reads
 * the property back when a caller wants the function object; a constructor is made at once,
 * because its links are set on it. Order matters for prototypes: one must already be on the global
 * object under its name before a constructor or a derived prototype is defined from it.
 */
#include "twvm/Registration.h"

#include "twvm/Accessor.h"
#include "twvm/Heap.h"
#include "twvm/Intrinsics.h"

namespace tw {

namespace {

// Registration runs after the VM start, so the global object exists.
VXObjectBase* Target(VXObjectBase* object) { return object ? object : CurrentThread().globalObject; }

// Both callers look the name up before they store anything, so a failure here leaves the global
// object as it was.
VXObjectBase* GlobalObjectNamed(const char* name) {
    return ExpectObject(CurrentThread().globalObject->GetPropertyByName(name), "expected object");
}

// A registration's record or constant holds no traced pointer: made as old as the object it is
// stored on (the global object is in the oldest generation), it needs no remembered-set entry.
twval AgedWith(VXObjectBase* target, twval made) {
    // The cast is unchecked, so the value must carry a heap pointer; int32 and double constants
    // are stored without this step.
    GCAgeWithHolder(target, static_cast<TracedGCBase*>(ValuePointer(made)));
    return made;
}

}  // namespace

BuiltinRef DefineNativeFunction(VXObjectBase* object, uint32_t atom, NativeFunction function, uint32_t argumentCount,
                                const char* name, uint8_t attributes) {
    // Resolved once, so that the BuiltinRef later reads the same object that was written, even
    // when the caller passed null.
    VXObjectBase* target = Target(object);
    target->PutOwnProperty(atom, NewLazyNativeValue(function, argumentCount, name), attributes);
    return BuiltinRef(target, atom, function, argumentCount, name);
}

BuiltinRef::operator CScriptRef*() const {
    // The raw read makes the function object from the record.
    if (CScriptRef* f = ValueToFunction(object_->GetPropertyByAtom(atom_));
        f && f->kind == kFunctionNative && f->code == reinterpret_cast<void*>(function_))
        return f;
    // This function is not stored in the property, so each further conversion, including each use
    // of ->, makes another one and changes made through an earlier one are not seen.
    return NewNativeFunction(function_, length_, false, name_);
}

// The array may be temporary, but the name strings may not, since their pointers are kept.
void DefineNativeMembers(VXObjectBase* object, std::span<const NativeMember> members, uint8_t attributes) {
    for (const NativeMember& m : members)
        DefineNativeFunction(object, InternAtom(m.name), m.function, m.length, m.name, attributes);
}

void DefineAccessorProperty(VXObjectBase* object, uint32_t atom, NativeFunction getter, NativeFunction setter,
                            const char* name, uint8_t attributes) {
    VXObjectBase* target = Target(object);
    target->PutOwnProperty(atom, AgedWith(target, NewAccessorValue(getter, setter, name, false)), attributes);
}

void DefineIndexedAccessorProperty(VXObjectBase* object, uint32_t atom, NativeFunction getter, NativeFunction setter,
                                   const char* name, uint8_t attributes) {
    VXObjectBase* target = Target(object);
    target->PutOwnProperty(atom, AgedWith(target, NewAccessorValue(getter, setter, name, true)), attributes);
}

// The cast keeps the bits, not the number: 4294967295 is stored as int32 -1.
void DefineInt32Constant(VXObjectBase* object, uint32_t atom, uint32_t value, uint8_t attributes) {
    Target(object)->PutOwnProperty(atom, BoxInt32(static_cast<int32_t>(value)), attributes);
}

void DefineInt64Constant(VXObjectBase* object, uint32_t atom, int64_t value, uint8_t attributes) {
    VXObjectBase* target = Target(object);
    target->PutOwnProperty(atom, AgedWith(target, BoxInt64(value)), attributes);
}

void DefineStringConstant(VXObjectBase* object, uint32_t atom, const char* value, uint8_t attributes) {
    VXObjectBase* target = Target(object);
    target->PutOwnProperty(atom, AgedWith(target, BoxCString(value)), attributes);
}

void DefineDoubleConstant(VXObjectBase* object, uint32_t atom, double value, uint8_t attributes) {
    Target(object)->PutOwnProperty(atom, BoxDouble(value), attributes);
}

// A second call with the same hidden name replaces the property, while objects already linked to
// the earlier prototype keep it.
VXObjectBase* MakeHiddenPrototype(const char* sourceName, const char* hiddenName, uint8_t attributes) {
    VXObjectBase* source = GlobalObjectNamed(sourceName);
    VXObjectBase* prototype = OrdinaryObjectCreate();
    prototype->SetPrototypeRaw(BoxObject(source));
    CurrentThread().globalObject->PutObjectPropertyByName(hiddenName, prototype, attributes);
    return prototype;
}

// When an object is found, the source name and attributes are ignored; a value that is not an
// object is replaced.
VXObjectBase* FindOrMakeHiddenPrototype(const char* sourceName, const char* hiddenName, uint8_t attributes) {
    if (VXObjectBase* existing = ValueToObjectOrNull(CurrentThread().globalObject->GetPropertyByName(hiddenName)))
        return existing;
    return MakeHiddenPrototype(sourceName, hiddenName, attributes);
}

CScriptRef* DefineConstructor(const char* prototypeName, NativeFunction function, NativeFunction constructHook,
                              uint32_t argumentCount, const char* name, uint8_t attributes) {
    VXObjectBase* prototype = GlobalObjectNamed(prototypeName);
    CScriptRef* constructor = NewNativeFunction(function, argumentCount, true, name);
    if (constructHook) constructor->constructHook = constructHook;
    prototype->PutObjectPropertyByAtom(InternAtom("constructor"), constructor, kAttrHidden);
    constructor->PutObjectPropertyByAtom(InternAtom("prototype"), prototype, kAttrLocked);
    VXObjectBase* functionPrototype = gIntrinsics.functionPrototype;
    // Until the Function.prototype intrinsic is set, the constructor gets kUnset, and nothing here
    // links it afterwards.
    constructor->SetPrototypeRaw(functionPrototype ? BoxObject(functionPrototype) : kUnset);
    CurrentThread().globalObject->PutObjectPropertyByName(name, constructor, attributes);
    return constructor;
}

// With this value 5 and arguments 1 and 2 it returns 5.
twval ReturnFirstArgument(twval self, twval, int32_t, twval*) { return self; }

}  // namespace tw
