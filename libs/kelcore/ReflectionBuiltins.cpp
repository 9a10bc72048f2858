// The reflection built-ins: they convert their arguments and call the engine (ScriptCalls.h,
// Variables.h, VariableClone.h).
#include "kelcore/ReflectionBuiltins.h"

#include <optional>

#include "kelcore/ScriptArguments.h"
#include "kelcore/ScriptCalls.h"
#include "kelcore/VariableClone.h"
#include "kelcore/Variables.h"
#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Calls.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/JS_Object.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// Keeps an absent argument apart from a passed 0. For method_call an absent count means the whole
// array, while a count of 0 passes no arguments.
std::optional<int32_t> OrNone(const Optional<int32_t>& argument) {
    return argument.present ? std::optional(argument.value) : std::nullopt;
}

// Scripts get the array's wrapper object, not the VXArray itself.
VXObjectBase* NewNamesArray(VXArray* names) { return names->GetWrapper(); }

// ---- methods and script calls ----

CScriptRef* Impl_method(twval self, FunctionArgument f) { return NewBoundMethod(self, f.function); }
twval Impl_method_get_self(FunctionArgument method) { return method.function->boundThis; }
// The parameter is unnamed but still converted, so a value that is no function raises the
// converter's error instead of giving -1.
double Impl_method_get_index(FunctionArgument) { return -1; }
bool Impl_script_exists(twval method) { return ValueIsFunction(method); }

// Serves method_call and script_execute_ext alike. With a five-element array, offset 1 and count 2
// pass elements 1 and 2; offset -2 with no count passes elements 3 and 4.
twval Impl_method_call(SelfArg self, FunctionArgument method, ArrayArgument args, Optional<int32_t> offset,
                       Optional<int32_t> count) {
    const ArgumentWindow window =
        ComputeArgumentWindow(static_cast<int64_t>(args.array->Length()), OrNone(offset), OrNone(count));
    return CallWithArgumentArray(self.object, method.function, args.array, window);
}

// Argument 0 is the function and the rest are its arguments, handed on in place: script_execute(f,
// 1, 2) calls f with argc 2 and argv pointing at the 1. The callee runs with the self of the
// script that called the built-in.
twval Impl_script_execute(const BuiltinCall& call) {
    VXObjectBase* self = call.SelfObject();
    CScriptRef* method = call.Convert<FunctionArgument>(0, "method").function;
    return CallScript(self, method, call.argc - 1, call.argv + 1);
}

// The name is whatever the function's "name" property holds at the time of the call, converted to
// a string.
VXString* Impl_script_get_name(FunctionArgument method) {
    return ArgToString(method.function->OpGet(InternAtom("name")));
}

// ---- variables ----

twval Impl_variable_get_hash(const char* name) { return NameHandle(name); }
bool Impl_variable_global_exists(const char* name) { return GlobalVariableExists(name); }
twval Impl_variable_global_get(const char* name) { return GlobalVariableGet(name); }
void Impl_variable_global_set(const char* name, twval value) { GlobalVariableSet(name, value); }

// The instance stays an unconverted value here and in the get, set and get_names functions below;
// the InstanceVariable functions work out what it refers to.
bool Impl_variable_instance_exists(twval instance, const char* name) { return InstanceVariableExists(instance, name); }
twval Impl_variable_instance_get(twval instance, const char* name) { return InstanceVariableGet(instance, name); }
void Impl_variable_instance_set(twval instance, const char* name, twval value) {
    InstanceVariableSet(instance, name, value);
}
VXObjectBase* Impl_variable_instance_get_names(twval instance) {
    return NewNamesArray(InstanceVariableNames(instance));
}
// Unlike the names function above, this one takes an object and counts its own property names
// directly, without InstanceVariableNames. A change to that function does not reach this count.
double Impl_variable_instance_names_count(VXObjectBase* instance) {
    return static_cast<double>(GetOwnPropertyNamesArray(instance)->Length());
}

// ---- structs ----

bool Impl_struct_exists(VXObjectBase* obj, const char* name) { return obj->OpHasPropertyByName(name); }
// The object's unset marker is turned into undefined, so that a script does not receive the
// engine's internal value.
twval Impl_struct_get(VXObjectBase* obj, const char* name) { return UnsetToUndefined(obj->OpGetByName(name)); }
void Impl_struct_set(VXObjectBase* obj, const char* name, twval value) { obj->OpSetByName(name, value); }
VXObjectBase* Impl_struct_get_names(VXObjectBase* obj) { return NewNamesArray(GetOwnPropertyNamesArray(obj)); }
// Builds the whole names array to read its length, so the cost grows with the number of
// properties.
double Impl_struct_names_count(VXObjectBase* obj) {
    return static_cast<double>(GetOwnPropertyNamesArray(obj)->Length());
}
twval Impl_struct_remove(VXObjectBase* str, const char* name) { return str->OpDelete(InternAtom(name)); }
// The by-handle twin of Impl_struct_get: ValueToAtom turns the handle into the property key, and
// unset becomes undefined in the same way.
twval Impl_struct_get_from_hash(VXObjectBase* obj, twval handle) {
    return UnsetToUndefined(obj->OpGet(ValueToAtom(handle)));
}
// Uses the same handle conversion as the getter above, so one handle reads and writes the same
// property.
void Impl_struct_set_from_hash(VXObjectBase* obj, twval handle, twval value) { obj->OpSet(ValueToAtom(handle), value); }
void Impl_struct_foreach(SelfArg self, VXObjectBase* obj, FunctionArgument callback) {
    StructForEach(obj, callback.function, self.object);
}

// The value is left unconverted because a script may pass a struct or a function.
twval Impl_static_get(twval value) { return StaticGet(value); }
void Impl_static_set(twval target, twval staticStruct) { StaticSet(target, staticStruct); }

// ---- cloning ----

twval Impl_variable_clone(twval value, Optional<int32_t> maxDepth) {
    // The default depth stands in only for an absent argument; a passed 0 reaches CloneValue as 0.
    return CloneValue(value, maxDepth.Or(kDefaultCloneDepth));
}

}  // namespace

// In each definition the first string is the name scripts use and the others name the arguments,
// in parameter order, for the conversion errors. A SelfArg parameter gets no name, since the
// script does not pass it.
void RegisterReflectionBuiltins() {
    // For built-ins that call back into script code, during which the collector may run. A new
    // built-in that calls a script function needs the same option.
    constexpr BuiltinOptions kCallsScripts{.runsScripts = true};

    DefineBuiltin<Impl_method, "method", "self", "f">();
    DefineBuiltin<Impl_method_get_self, "method_get_self", "method">();
    DefineBuiltin<Impl_method_get_index, "method_get_index", "method">();
    // The length of 2 counts the required arguments only; offset and arg_count may be left out.
    DefineBuiltin<Impl_method_call, "method_call", "method", "args", "offset", "arg_count">(
        {.length = 2, .runsScripts = true});
    DefineBuiltin<Impl_script_exists, "script_exists", "method">();
    DefineVariadicBuiltin<Impl_script_execute, "script_execute", 1>(kCallsScripts);
    DefineBuiltin<Impl_method_call, "script_execute_ext", "method", "args", "offset", "arg_count">(
        {.length = 2, .runsScripts = true});
    DefineBuiltin<Impl_script_get_name, "script_get_name", "method">();

    DefineBuiltin<Impl_variable_get_hash, "variable_get_hash", "varname">();
    DefineBuiltin<Impl_variable_global_exists, "variable_global_exists", "varname">();
    DefineBuiltin<Impl_variable_global_get, "variable_global_get", "varname">();
    DefineBuiltin<Impl_variable_global_set, "variable_global_set", "varname", "value">();
    DefineBuiltin<Impl_variable_instance_exists, "variable_instance_exists", "instance", "name">();
    DefineBuiltin<Impl_variable_instance_get, "variable_instance_get", "instance", "name">();
    DefineBuiltin<Impl_variable_instance_set, "variable_instance_set", "instance", "name", "value">();
    DefineBuiltin<Impl_variable_instance_get_names, "variable_instance_get_names", "instance">();
    DefineBuiltin<Impl_variable_instance_names_count, "variable_instance_names_count", "instance">();

    // The variable_struct_ names share their implementations with the struct_ names below, so a
    // change to one of those functions alters both.
    DefineBuiltin<Impl_struct_exists, "variable_struct_exists", "obj", "name">();
    DefineBuiltin<Impl_struct_get, "variable_struct_get", "obj", "name">();
    DefineBuiltin<Impl_struct_set, "variable_struct_set", "obj", "name", "value">();
    DefineBuiltin<Impl_struct_get_names, "variable_struct_get_names", "obj">();
    DefineBuiltin<Impl_struct_names_count, "variable_struct_names_count", "obj">();
    DefineBuiltin<Impl_struct_remove, "variable_struct_remove", "str", "name">();
    DefineBuiltin<Impl_struct_exists, "struct_exists", "obj", "name">();
    DefineBuiltin<Impl_struct_get, "struct_get", "obj", "name">();
    DefineBuiltin<Impl_struct_set, "struct_set", "obj", "name", "value">();
    DefineBuiltin<Impl_struct_get_names, "struct_get_names", "obj">();
    DefineBuiltin<Impl_struct_names_count, "struct_names_count", "obj">();
    DefineBuiltin<Impl_struct_remove, "struct_remove", "str", "name">();
    DefineBuiltin<Impl_struct_get_from_hash, "struct_get_from_hash", "obj", "hash">();
    DefineBuiltin<Impl_struct_set_from_hash, "struct_set_from_hash", "obj", "hash", "value">();
    DefineBuiltin<Impl_struct_foreach, "struct_foreach", "obj", "callback">(kCallsScripts);
    DefineBuiltin<Impl_static_get, "static_get", "struct_or_function">();
    DefineBuiltin<Impl_static_set, "static_set", "struct", "static_struct">();

    DefineBuiltin<Impl_variable_clone, "variable_clone", "value", "max_depth">({.length = 1});
}

}  // namespace tw
