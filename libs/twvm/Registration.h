// How built-ins reach scripts: functions, accessor variables and constants defined under an atom on
// the global object (a null object means the calling thread's global object) or on another object,
// the hidden prototype objects and constructors, and the wrapper every native built-in goes through.
//
// A built-in is written as a plain C++ function over native types; DefineBuiltin generates its
// wrapper from the signature:
//
//     double Impl_point_distance(double x1, double y1, double x2, double y2);
//     DefineBuiltin<Impl_point_distance, "point_distance", "x1", "y1", "x2", "y2">();
//
// The wrapper checks the argument count, converts the arguments inside a native frame, names the
// argument whose conversion failed, calls the implementation once and boxes its result. The names
// are template arguments so that each registration gets a wrapper of its own: one implementation
// (NoOp<bool>, say) serves many built-ins, and copies of a function object do not keep its name.
//
// Parameter types and their converters:
//   double ArgToReal, float ArgToFloat, int32_t ArgToInt32, uint32_t ArgToUInt32, int64_t ArgToInt64,
//   bool ArgToBool, const char* and VXString* ArgToString, VXObjectBase* ArgToObject, twval as is;
//   Optional<T> is a trailing argument that may be left out;
//   SelfArg, first only, is the calling self (CallerSelf of the this value: the instance whose code
//   runs, for a plain call) through ArgToObject ("self" in messages), and takes no argument name.
// Result types and their boxing:
//   void undefined, double (and float) a number with NaN canonicalised, bool, int32_t an int32
//   value, int64_t a new int64 leaf, VXObjectBase* (or a subclass) an object value, VXString* or any
//   other traced leaf a leaf value, twval as is. A null pointer gives undefined.
//
// Built-ins that take any number of arguments take a BuiltinCall instead, and convert what they
// read with BuiltinCall::Convert, which reports failures the same way:
//
//     double Impl_max(const BuiltinCall& call);
//     DefineVariadicBuiltin<Impl_max, "max", 1>();
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

#include "twvm/Atoms.h"
#include "twvm/Converters.h"
#include "twvm/DirectArguments.h"
#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/Function.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Property.h"
#include "twvm/ThreadContext.h"
#include "twvm/Value.h"

namespace tw {

// ---- registration calls ----
//
// Each stores with VXObjectBase::PutOwnProperty semantics: a name already there is replaced, and a
// different attribute byte moves it to the end of the property order. The registered names are kept
// as pointers, so they must live as long as the VM (string literals do).

// A native function definition stores a small record; the function object is made the first time
// anything reads the property's value (a script call, typeof, a descriptor, an enumeration of
// values), so that start-up does not make thousands of function objects a run never uses. The
// property itself, its attributes and its place in the order are there from the start.
//
// What a definition gives back: the function object, made when asked for.
class BuiltinRef {
public:
    BuiltinRef(VXObjectBase* object, uint32_t atom, NativeFunction function, uint32_t length, const char* name)
        : object_(object), atom_(atom), function_(function), length_(length), name_(name) {}
    // The function in the property; a new one when the property no longer holds it (a
    // non-extensible object refused it, or it was replaced).
    operator CScriptRef*() const;
    CScriptRef* operator->() const { return *this; }

private:
    VXObjectBase* object_;
    uint32_t atom_;
    NativeFunction function_;
    uint32_t length_;
    const char* name_;
};

BuiltinRef DefineNativeFunction(VXObjectBase* object, uint32_t atom, NativeFunction function, uint32_t argumentCount,
                                const char* name, uint8_t attributes);
// A native function defined under its own name.
struct NativeMember {
    const char* name;
    NativeFunction function;
    uint32_t length;
};
// DefineNativeFunction for each member, in order, with one attribute byte.
void DefineNativeMembers(VXObjectBase* object, std::span<const NativeMember> members, uint8_t attributes);
// The getter and setter are made as native functions "get <name>" and "set <name>"; either may be null.
void DefineAccessorProperty(VXObjectBase* object, uint32_t atom, NativeFunction getter, NativeFunction setter,
                            const char* name, uint8_t attributes);
// The same for array-like variables, whose getter and setter take an element index.
void DefineIndexedAccessorProperty(VXObjectBase* object, uint32_t atom, NativeFunction getter, NativeFunction setter,
                                   const char* name, uint8_t attributes);
// An int32 value with the constant's 32 bits.
void DefineInt32Constant(VXObjectBase* object, uint32_t atom, uint32_t value, uint8_t attributes);
void DefineInt64Constant(VXObjectBase* object, uint32_t atom, int64_t value, uint8_t attributes);
void DefineStringConstant(VXObjectBase* object, uint32_t atom, const char* value, uint8_t attributes);
void DefineDoubleConstant(VXObjectBase* object, uint32_t atom, double value, uint8_t attributes);

// A new plain object inheriting from the global object's property `sourceName`, stored on the
// global object as `hiddenName`. Raises "expected object" when the source is not an object. It
// always makes a new object; FindOrMakeHiddenPrototype is for objects that several inits share.
VXObjectBase* MakeHiddenPrototype(const char* sourceName, const char* hiddenName, uint8_t attributes);
// The global object's `hiddenName` when it is already an object, else MakeHiddenPrototype: whichever
// init comes first makes it and the later ones reuse it.
VXObjectBase* FindOrMakeHiddenPrototype(const char* sourceName, const char* hiddenName, uint8_t attributes);

// Puts the conformance-test host object "$262" on the global object.
void InstallTestHost();

// A constructor for the hidden prototype stored on the global object as `prototypeName`: linked to
// it both ways ("constructor" 118, "prototype" 112), inheriting from Function.prototype, and stored
// on the global object as `name`. A null construct hook keeps the default one, which makes a new
// empty object. Raises "expected object" when the prototype is not an object.
CScriptRef* DefineConstructor(const char* prototypeName, NativeFunction function, NativeFunction constructHook,
                              uint32_t argumentCount, const char* name, uint8_t attributes);

// ---- helpers of wrappers and registration code ----

// The argument at the index, or undefined when the index is not below the count.
inline twval ArgOrUndefined(int32_t argc, const twval* argv, int32_t index) {
    return index >= 0 && index < argc ? argv[index] : kUndefined;
}

// Gives back its first argument, which for a native built-in is the this value.
twval ReturnFirstArgument(twval self, twval callee, int32_t argc, twval* argv);

// Does nothing. The implementation of the built-ins that have no effect here: their wrappers still
// check and convert the arguments, e.g. DefineBuiltin<NoOp<bool>, "window_set_visible", "show">().
// NoOp<> is the empty hook.
template <class... Args>
void NoOp(Args...) {}

// ---- the generated wrapper ----

// A trailing argument that may be left out: present when the caller passed it (an undefined that
// was passed is converted like any other value). A left-out one holds T{}, or undefined for twval.
template <class T>
struct Optional {
    bool present = false;
    T value{};

    T Or(T fallback) const { return present ? value : fallback; }
};

// The calling instance, as the first parameter of an implementation.
struct SelfArg {
    VXObjectBase* object = nullptr;
};

// A string literal usable as a template argument; the template argument object lives for the whole
// program, so its text can be kept as a name.
template <size_t N>
struct NameLiteral {
    char text[N];
    constexpr NameLiteral(const char (&s)[N]) { std::copy_n(s, N, text); }
};

// Where a generated built-in goes. A length below 0 publishes the number of script arguments (of a
// variadic built-in: the required count).
//
// `runsScripts` is for built-ins whose engine code runs script code (events, callbacks) and keeps
// nothing across it but instances in the room's lists and objects in roots: the wrapper holds the
// this value and the arguments in handles (NativeCallScope), so the script code may collect when
// the caller's may. Its implementation must not keep a string converted from another kind of
// value (a number passed as text, say) across the script code: only the argument itself is held.
struct BuiltinOptions {
    VXObjectBase* object = nullptr;
    uint8_t attributes = kAttrRegistration;
    int32_t length = -1;
    bool runsScripts = false;
};

// Converters by parameter type; a parameter type without one does not compile. Other parts of the
// engine add their own (resource references, say) next to their types.
template <class T>
struct ArgumentConverter;
template <>
struct ArgumentConverter<double> {
    static double Convert(const twval& v) { return ArgToReal(v); }
};
template <>
struct ArgumentConverter<float> {
    static float Convert(const twval& v) { return ArgToFloat(v); }
};
template <>
struct ArgumentConverter<int32_t> {
    static int32_t Convert(const twval& v) { return ArgToInt32(v); }
};
template <>
struct ArgumentConverter<uint32_t> {
    static uint32_t Convert(const twval& v) { return ArgToUInt32(v); }
};
template <>
struct ArgumentConverter<int64_t> {
    static int64_t Convert(const twval& v) { return ArgToInt64(v); }
};
template <>
struct ArgumentConverter<bool> {
    static bool Convert(const twval& v) { return ArgToBool(v); }
};
template <>
struct ArgumentConverter<VXString*> {
    static VXString* Convert(const twval& v) { return ArgToString(v); }
};
// The text lives as long as the string it came from: until the next collection at the earliest.
template <>
struct ArgumentConverter<const char*> {
    static const char* Convert(const twval& v) { return ArgToString(v)->Text(); }
};
template <>
struct ArgumentConverter<VXObjectBase*> {
    static VXObjectBase* Convert(const twval& v) { return ArgToObject(v); }
};
template <>
struct ArgumentConverter<twval> {
    static twval Convert(const twval& v) { return v; }
};

// Boxing by result type; a type without one does not compile.
template <class R>
struct ResultBoxing;
template <>
struct ResultBoxing<double> {
    static twval Box(double r) { return BoxDouble(r); }
};
template <>
struct ResultBoxing<float> {
    static twval Box(float r) { return BoxDouble(r); }
};
template <>
struct ResultBoxing<bool> {
    static twval Box(bool r) { return BoxBool(r); }
};
template <>
struct ResultBoxing<int32_t> {
    static twval Box(int32_t r) { return BoxInt32(r); }
};
template <>
struct ResultBoxing<int64_t> {
    static twval Box(int64_t r) { return BoxInt64(r); }
};
template <>
struct ResultBoxing<twval> {
    static twval Box(twval r) { return r; }
};
template <class T>
struct ResultBoxing<T*> {
    static_assert(std::derived_from<T, TracedGCBase>, "a built-in returns script objects or traced leaves only");
    static twval Box(T* r) {
        if (!r) return kUndefined;
        if constexpr (std::derived_from<T, VXObjectBase>)
            return BoxObject(r);
        else
            return BoxLeaf(r);
    }
};

namespace detail {

template <class T>
constexpr bool kIsOptional = false;
template <class T>
constexpr bool kIsOptional<Optional<T>> = true;

// What the wrapper needs to know about an implementation's parameters.
template <class... P>
struct ParameterList {
    static constexpr bool kTakesSelf = (std::is_same_v<P, SelfArg> || ...);  // first, as checked below
    static constexpr int32_t kSelfCount = kTakesSelf ? 1 : 0;
    static constexpr int32_t kScriptArguments = static_cast<int32_t>(sizeof...(P)) - kSelfCount;

    // Arguments before the first Optional.
    static constexpr int32_t Required() {
        constexpr bool optional[] = {kIsOptional<P>..., true};
        int32_t n = 0;
        while (!optional[n + kSelfCount]) n++;
        return n;
    }
    static constexpr bool OptionalsTrail() {
        constexpr bool optional[] = {kIsOptional<P>..., true};
        for (size_t i = 0; i < sizeof...(P); i++)
            if (optional[i] && !optional[i + 1]) return false;
        return true;
    }
    static constexpr bool SelfOnlyFirst() {
        constexpr bool self[] = {std::is_same_v<P, SelfArg>..., false};
        for (size_t i = 1; i < sizeof...(P); i++)
            if (self[i]) return false;
        return true;
    }
    static constexpr int32_t kRequired = Required();
};

template <class F>
struct BuiltinSignature;
template <class R, class... P>
struct BuiltinSignature<R (*)(P...)> : ParameterList<P...> {
    using Result = R;
    using Parameters = std::tuple<P...>;
};
template <class R, class... P>
struct BuiltinSignature<R (*)(P...) noexcept> : BuiltinSignature<R (*)(P...)> {};

// Converts one parameter: the this value for SelfArg, else script argument `index`.
template <class P>
P ConvertParameter(twval self, int32_t argc, const twval* argv, int32_t index) {
    if constexpr (std::is_same_v<P, SelfArg>) {
        return SelfArg{ArgToObject(self)};
    } else if constexpr (kIsOptional<P>) {
        using T = decltype(P::value);
        if (index >= argc) {
            if constexpr (std::is_same_v<T, twval>) return P{false, kUndefined};
            return P{};
        }
        return P{true, ArgumentConverter<T>::Convert(argv[index])};
    } else {
        return ArgumentConverter<P>::Convert(ArgOrUndefined(argc, argv, index));
    }
}

// Whether a parameter may be read without the native frame (see twvm/DirectArguments.h).
template <class P>
constexpr bool kReadsDirect = DirectArgument<P>::kAvailable;
template <class T>
constexpr bool kReadsDirect<Optional<T>> = DirectArgument<T>::kAvailable;
template <>
inline constexpr bool kReadsDirect<SelfArg> = true;

// Reads one parameter as ConvertParameter would, when that needs no conversion that could raise
// or run script code; false sends the call through ConvertParameter.
template <class P>
bool ReadParameterDirect(twval self, int32_t argc, const twval* argv, int32_t index, P* out) {
    if constexpr (std::is_same_v<P, SelfArg>) {
        if (!ValueIsObjectTag(self)) return false;
        out->object = ValueToObjectOrNull(self);
        return true;
    } else if constexpr (kIsOptional<P>) {
        using T = decltype(P::value);
        if (index >= argc) {
            if constexpr (std::is_same_v<T, twval>) *out = P{false, kUndefined};
            return true;
        }
        out->present = true;
        return DirectArgument<T>::Read(argv[index], &out->value);
    } else {
        return index < argc && DirectArgument<P>::Read(argv[index], out);
    }
}

// Converts the parameters of one call in order, remembering which argument is being converted.
struct ArgumentReader {
    twval self;
    int32_t argc;
    const twval* argv;
    const char* converting = nullptr;

    template <class P>
    P Read(int32_t index, const char* name) {
        converting = name;
        return ConvertParameter<P>(self, argc, argv, index);
    }
};

template <class R, class Call>
twval CallAndBox(Call&& call) {
    if constexpr (std::is_void_v<R>) {
        call();
        return kUndefined;
    } else {
        return ResultBoxing<R>::Box(call());
    }
}

// Runs `convert` inside a native frame. A script error it raises leaves the frame and becomes the
// argument error naming `*argumentName`; any other exception only leaves the frame.
template <class Convert>
auto ConvertInNativeFrame(const char* builtin, const char* const* argumentName, Convert&& convert) {
    NativeFrame frame;
    EnterNativeFrame(frame);
    try {
        auto converted = convert();
        LeaveNativeFrame(frame);
        return converted;
    } catch (const ScriptException& e) {
        LeaveNativeFrame(frame);
        ArgumentInvalidError(builtin, *argumentName, e.value);
    } catch (...) {
        LeaveNativeFrame(frame);
        throw;
    }
}

template <auto Impl, NameLiteral Name, NameLiteral... ArgumentNames>
struct BuiltinWrapper {
    using Signature = BuiltinSignature<decltype(Impl)>;
    static_assert(sizeof...(ArgumentNames) == Signature::kScriptArguments,
                  "give one name per script argument (none for SelfArg)");
    static_assert(Signature::OptionalsTrail(), "Optional arguments come last");
    static_assert(Signature::SelfOnlyFirst(), "SelfArg is the first parameter or none");

    static constexpr const char* kParameterNames[] = {"self", ArgumentNames.text...};
    template <size_t... I>
    static constexpr bool ReadsDirect(std::index_sequence<I...>) {
        return (kReadsDirect<std::tuple_element_t<I, typename Signature::Parameters>> && ...);
    }

    static twval Call(twval self, twval, int32_t argc, twval* argv) {
        if constexpr (Signature::kTakesSelf) self = CallerSelf(self);
        return Run(self, argc, argv, std::make_index_sequence<std::tuple_size_v<typename Signature::Parameters>>{});
    }
    // The entry of a built-in registered with `runsScripts`.
    static twval CallHoldingValues(twval self, twval callee, int32_t argc, twval* argv) {
        NativeCallScope call(self, callee, argc, argv);
        return Call(self, callee, argc, argv);
    }

    template <size_t... I>
    static twval Run(twval self, int32_t argc, twval* argv, std::index_sequence<I...>) {
        using Parameters = typename Signature::Parameters;
        constexpr int32_t kSelf = Signature::kSelfCount;
        if (argc < Signature::kRequired) ArgumentCountError(Name.text, argc, Signature::kRequired);

        // Arguments of the kinds their parameters take (the common call) need no frame.
        if constexpr (ReadsDirect(std::index_sequence<I...>{})) {
            Parameters direct;
            if ((ReadParameterDirect(self, argc, argv, static_cast<int32_t>(I) - kSelf, &std::get<I>(direct)) && ...))
                return CallAndBox<typename Signature::Result>([&] { return Impl(std::get<I>(direct)...); });
        }

        // A braced list is evaluated left to right, so the arguments convert in order.
        ArgumentReader reader{self, argc, argv};
        Parameters args = ConvertInNativeFrame(Name.text, &reader.converting, [&] {
            return Parameters{reader.Read<std::tuple_element_t<I, Parameters>>(static_cast<int32_t>(I) - kSelf,
                                                                               kParameterNames[I + 1 - kSelf])...};
        });
        return CallAndBox<typename Signature::Result>([&] { return Impl(std::get<I>(args)...); });
    }
};

}  // namespace detail

// The native function of a generated built-in, for DefineAccessorProperty, DefineConstructor and
// other places that take one.
template <auto Impl, NameLiteral Name, NameLiteral... ArgumentNames>
inline constexpr NativeFunction Builtin = &detail::BuiltinWrapper<Impl, Name, ArgumentNames...>::Call;

template <auto Impl, NameLiteral Name, NameLiteral... ArgumentNames>
BuiltinRef DefineBuiltin(const BuiltinOptions& options = {}) {
    using Wrapper = detail::BuiltinWrapper<Impl, Name, ArgumentNames...>;
    int32_t length = options.length >= 0 ? options.length : Wrapper::Signature::kScriptArguments;
    const NativeFunction entry = options.runsScripts ? &Wrapper::CallHoldingValues : &Wrapper::Call;
    return DefineNativeFunction(options.object, InternAtom(Name.text), entry, static_cast<uint32_t>(length), Name.text,
                                options.attributes);
}

// ---- variadic built-ins ----

// The raw call of a variadic built-in.
struct BuiltinCall {
    twval self;  // the calling self (CallerSelf of the this value)
    int32_t argc;
    twval* argv;
    const char* builtin;  // the registered name, for argument errors

    twval Arg(int32_t index) const { return ArgOrUndefined(argc, argv, index); }

    // Argument `index` converted as a wrapper parameter of type T would be (Optional<T> included),
    // inside a native frame; a failure raises the argument error naming `argumentName`.
    template <class T>
    T Convert(int32_t index, const char* argumentName) const {
        return detail::ConvertInNativeFrame(builtin, &argumentName,
                                            [&] { return detail::ConvertParameter<T>(self, argc, argv, index); });
    }
    VXObjectBase* SelfObject() const { return Convert<SelfArg>(-1, "self").object; }
};

namespace detail {
template <auto Impl, NameLiteral Name, int32_t Required>
struct VariadicBuiltinWrapper {
    using Result = decltype(Impl(std::declval<const BuiltinCall&>()));

    static twval Call(twval self, twval, int32_t argc, twval* argv) {
        if (argc < Required) ArgumentCountError(Name.text, argc, Required);
        const BuiltinCall call{CallerSelf(self), argc, argv, Name.text};
        return CallAndBox<Result>([&] { return Impl(call); });
    }
    static twval CallHoldingValues(twval self, twval callee, int32_t argc, twval* argv) {
        NativeCallScope scope(self, callee, argc, argv);
        return Call(self, callee, argc, argv);
    }
};
}  // namespace detail

template <auto Impl, NameLiteral Name, int32_t Required>
inline constexpr NativeFunction VariadicBuiltin = &detail::VariadicBuiltinWrapper<Impl, Name, Required>::Call;

template <auto Impl, NameLiteral Name, int32_t Required>
BuiltinRef DefineVariadicBuiltin(const BuiltinOptions& options = {}) {
    using Wrapper = detail::VariadicBuiltinWrapper<Impl, Name, Required>;
    int32_t length = options.length >= 0 ? options.length : Required;
    const NativeFunction entry = options.runsScripts ? &Wrapper::CallHoldingValues : &Wrapper::Call;
    return DefineNativeFunction(options.object, InternAtom(Name.text), entry, static_cast<uint32_t>(length), Name.text,
                                options.attributes);
}

}  // namespace tw
