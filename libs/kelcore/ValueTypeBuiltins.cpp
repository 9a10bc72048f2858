// The value-type built-ins: conversions between kinds, the kind tests and the type names. Each takes
// its value as it is and calls the engine (ValueTypes.h), so the engine's conversion errors reach the
// script as raised; only the array of `string_ext` and the constructor of `is_instanceof` are
// converted here, and their errors name the argument.
#include <span>

#include "kelcore/ValueTypes.h"
#include "modules/ModuleInits.h"
#include "twvm/Errors.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

struct ArrayArgument {
    VXArray* array;
};

}  // namespace

template <>
struct ArgumentConverter<ArrayArgument> {
    static ArrayArgument Convert(const twval& v) {
        VXArray* array = ValueToArrayOrNull(v);
        if (!array) RaiseScriptError(kTypeError, "type error");
        return ArrayArgument{array};
    }
};

namespace {

VXString* Impl_string(const BuiltinCall& call) {
    return ConvertToString(call.argv[0], std::span<const twval>(call.argv + 1, static_cast<size_t>(call.argc - 1)));
}

VXString* Impl_string_ext(twval format, ArrayArgument args) { return ConvertToStringFromArray(format, args.array); }

bool Impl_is_instanceof(twval value, VXObjectBase* constructor) { return IsInstanceOf(value, constructor); }

}  // namespace

void ValueTypeModuleInit() {
    DefineBuiltin<ConvertToReal, "real", "val">();
    DefineBuiltin<ConvertToBool, "bool", "val">();
    DefineVariadicBuiltin<Impl_string, "string", 1>();
    DefineBuiltin<Impl_string_ext, "string_ext", "fmt", "args">();
    DefineBuiltin<ConvertToInt64, "int64", "val">();
    DefineBuiltin<ConvertToPtr, "ptr", "val">();
    DefineBuiltin<IsRealWord, "is_real", "val">();
    DefineBuiltin<IsNumericKind, "is_numeric", "val">();
    DefineBuiltin<IsBoolWord, "is_bool", "val">();
    DefineBuiltin<IsStringLeaf, "is_string", "val">();
    DefineBuiltin<IsUndefinedValue, "is_undefined", "val">();
    DefineBuiltin<IsInt32Word, "is_int32", "val">();
    DefineBuiltin<IsInt64Kind, "is_int64", "val">();
    DefineBuiltin<IsPtrWord, "is_ptr", "val">();
    DefineBuiltin<IsFunctionValue, "is_method", "val">();
    DefineBuiltin<IsArrayValue, "is_array", "val">();
    DefineBuiltin<IsObjectWord, "is_struct", "val">();
    DefineBuiltin<IsFunctionValue, "is_callable", "val">();
    DefineBuiltin<IsNanWord, "is_nan", "val">();
    DefineBuiltin<IsInfinityWord, "is_infinity", "val">();
    DefineBuiltin<TypeOfValue, "typeof", "val">();
    DefineBuiltin<InstanceOfName, "instanceof", "val">();
    DefineBuiltin<Impl_is_instanceof, "is_instanceof", "value", "struct">();
}

}  // namespace tw
