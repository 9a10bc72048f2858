/*
 * Connects script-visible built-ins to native code for console messages, dialogs, time sources and
 * deferred calls. Script arguments are first converted to C++ types, with ArgumentConverter
 * specialisations for arrays and callbacks, and the Impl_ functions then pass them on with
 * defaults filled in for omitted ones. The message built-ins, plain and _ext, share
 * BuildConsoleMessage and differ in where the values come from and where the text goes. The time
 * source functions keep no state here: they translate ids, arguments and results for the time
 * source manager. CompatibilityCoreModuleInit registers it all, together with the OS and weak
 * reference built-ins.
 */
#include "kelcore/Vexa_Compatibility_Kel_Core.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include "base/SystemQueries.h"
#include "kelcore/ConsoleStringify.h"
#include "kelcore/OsBuiltins.h"
#include "kelcore/WeakRefBuiltins.h"
#include "twvm/EnumRegistration.h"
#include "timesource/TimeSource.h"
#include "twvm/Array.h"
#include "twvm/Errors.h"
#include "twvm/Leaves.h"
#include "twvm/Registration.h"
#include "twvm/StringBuilder.h"
#include "twvm/ValueText.h"

namespace tw {

namespace {

// The args of the _ext built-ins: a script array, seen through its wrapper or as itself.
struct ArrayArgument {
    // Not null once converted, because the converter raises for any value that does not yield an
    // array.
    VXArray* array;
};

// A callback argument: anything callable.
struct FunctionArgument {
    VXObjectBase* function;
};

}  // namespace

// Specialises a template of namespace tw, which C++ does not allow from inside the unnamed
// namespace; that is why the namespace is closed above and reopened below. It has to precede the
// registrations that use FunctionArgument as a parameter type.
template <>
struct ArgumentConverter<FunctionArgument> {
    static FunctionArgument Convert(const twval& v) { return FunctionArgument{ExpectFunction(v, "expected function")}; }
};

template <>
struct ArgumentConverter<ArrayArgument> {
    // The check happens during argument conversion, so an _ext built-in given something other than
    // an array raises before its body prints or shows anything.
    static ArrayArgument Convert(const twval& v) {
        VXArray* array = ValueAs<VXArray>(v);
        if (!array) RaiseScriptError(kTypeError, "type error");
        return ArrayArgument{array};
    }
};

namespace {

// Ties Init and Free of a StringBuilder to a scope. Copying is deleted because two copies would
// both free the same buffer.
class ScopedStringBuilder {
public:
    ScopedStringBuilder() { sb.Init(16); }
    ~ScopedStringBuilder() { sb.Free(); }
    ScopedStringBuilder(const ScopedStringBuilder&) = delete;
    ScopedStringBuilder& operator=(const ScopedStringBuilder&) = delete;

    StringBuilder sb;
};

// Straight to standard output: script prints are not subject to the log levels.
void PrintDebugMessage(const std::string& message) {
    // Writes by size and not as a C string, so a message with an embedded zero character is
    // printed whole.
    std::fwrite(message.data(), 1, message.size(), stdout);
    std::fputc('\n', stdout);
    // Without the flush a message could sit in the stdio buffer and be lost if the process ended
    // abnormally.
    std::fflush(stdout);
}

// The further values of the _ext forms, from their array.
struct ArrayValues {
    // The list must outlive each use of its values pointer, so callers keep this object in a local
    // variable until the message is built.
    explicit ArrayValues(VXArray* array) { array->AppendToArgs(list); }
    ArgumentList list;
};

// The first argument is the format and the rest are the values: a call with a format and two
// values has argc 3 and passes a count of 2. With the format alone the count is 0, which
// BuildConsoleMessage takes as plain text.
void Impl_show_debug_message(const BuiltinCall& call) {
    PrintDebugMessage(BuildConsoleMessage(call.Arg(0), call.argv + 1, call.argc - 1));
}

void Impl_show_debug_message_ext(twval format, ArrayArgument args) {
    ArrayValues values(args.array);
    PrintDebugMessage(BuildConsoleMessage(format, values.list.values, values.list.count));
}

void Impl_show_message(const BuiltinCall& call) {
    // The temporary string lives until the end of the full expression, so the pointer stays valid
    // during the call. As a C string, the text ends at its first zero character, unlike the
    // console output.
    ShowMessageBox(BuildConsoleMessage(call.Arg(0), call.argv + 1, call.argc - 1).c_str());
}

void Impl_show_message_ext(twval format, ArrayArgument args) {
    ArrayValues values(args.array);
    ShowMessageBox(BuildConsoleMessage(format, values.list.values, values.list.count).c_str());
}

bool Impl_show_question(const char*) {
    ShowMessageBox("'show_question' isn't supported yet, returning 'false'");
    return false;
}

// The text is the message as it is: no format directives apply.
void Impl_show_error(const char* message, Optional<bool>) { RaiseError(message); }

double Impl_get_integer(const char*, const char*) {
    ShowMessageBox("'get_integer' isn't supported yet, returning '0.0'");
    return 0.0;
}

VXString* Impl_get_string(const char*, const char*) {
    ShowMessageBox("'get_string' isn't supported yet, returning an empty string");
    return VXString::Empty();
}

// ---- time sources and deferred calls ----

constexpr EnumConstant kTimeSourceConstants[] = {
    {"time_source_global", 0, "TWTimeSource"},
    {"time_source_game", 1, "TWTimeSource"},
    {"time_source_units_seconds", 0, "TWTimeSourceUnits"},
    {"time_source_units_frames", 1, "TWTimeSourceUnits"},
    {"time_source_expire_nearest", 0, "TWTimeSourceExpiryType"},
    {"time_source_expire_after", 1, "TWTimeSourceExpiryType"},
    {"time_source_state_initial", 0, "TWTimeSourceState"},
    {"time_source_state_active", 1, "TWTimeSourceState"},
    {"time_source_state_paused", 2, "TWTimeSourceState"},
    {"time_source_state_stopped", 3, "TWTimeSourceState"},
};

// The ids of the built-ins are int32 values; the manager knows sources by their 32 bits.
uint32_t SourceIndex(int32_t id) { return static_cast<uint32_t>(id); }

// The stored arguments of a source: the elements of a script array; any other value gives none.
std::vector<twval> CallbackArguments(const Optional<twval>& args) {
    std::vector<twval> values;
    // A value that is not an array counts as no arguments and raises nothing, unlike the array
    // parameter of the _ext message built-ins.
    VXArray* array = args.present ? ValueAs<VXArray>(args.value) : nullptr;
    if (!array) return values;
    ArgumentList list;
    array->AppendToArgs(list);
    // Copied out because the argument list is local and ends with this function, while the source
    // needs the values later.
    values.assign(list.values, list.values + list.count);
    return values;
}

// With only the four leading arguments, the source gets no stored arguments, one repetition and
// the kTimeSourceExpireAfter expiry type.
int32_t Impl_time_source_create(int32_t parent, double period, int32_t units, FunctionArgument callback,
                                Optional<twval> args, Optional<int64_t> repetitions, Optional<int32_t> expiryType) {
    return CreateTimeSource(SourceIndex(parent), period, units, callback.function, CallbackArguments(args),
                            repetitions.Or(1), expiryType.Or(kTimeSourceExpireAfter));
}

// The defaults are the same as on creation and do not come from the source's present settings:
// leaving out the repetitions asks for 1, whatever count was given before.
void Impl_time_source_reconfigure(int32_t source, double period, int32_t units, FunctionArgument callback,
                                  Optional<twval> args, Optional<int64_t> repetitions, Optional<int32_t> expiryType) {
    ReconfigureTimeSource(SourceIndex(source), period, units, callback.function, CallbackArguments(args),
                          repetitions.Or(1), expiryType.Or(kTimeSourceExpireAfter));
}

void Impl_time_source_destroy(int32_t id, Optional<bool> destroyTree) {
    if (destroyTree.Or(false)) {
        DestroyTimeSourceTree(SourceIndex(id));
    } else {
        DestroyTimeSource(SourceIndex(id));
    }
}

bool Impl_time_source_exists(int32_t id) { return TimeSourceExists(SourceIndex(id)); }

twval Impl_time_source_get_children(int32_t id) {
    const std::vector<CTimeSource*>* children = GetTimeSourceChildren(SourceIndex(id));
    // A null list gives the number -1 and not an array, while a source with an empty list of
    // children gives an empty array. A script has to tell the two apart before it indexes the
    // result.
    if (!children) return BoxInt32(-1);
    std::vector<twval> ids;
    ids.reserve(children->size());
    // Undoes SourceIndex bit for bit: an id of -1 becomes index 4294967295 there and reads as -1
    // again here, so the ids can be passed straight back to the other built-ins.
    for (const CTimeSource* child : *children) ids.push_back(BoxInt32(static_cast<int32_t>(child->index)));
    return BoxObject(NewArrayFromValues(ids, kArrayFillUndefined)->GetWrapper());
}

// The overload follows the getter's result type, so the script gets a real, a 64-bit or a 32-bit
// integer to match. The test is for presence and not for value: a state of 0
// (time_source_state_initial) is returned as 0, and only an empty optional becomes undefined.
twval BoxOrUndefined(std::optional<double> value) { return value ? BoxDouble(*value) : kUndefined; }
twval BoxOrUndefined(std::optional<int64_t> value) { return value ? BoxInt64(*value) : kUndefined; }
twval BoxOrUndefined(std::optional<int32_t> value) { return value ? BoxInt32(*value) : kUndefined; }

// The parent id is a real.
twval Impl_time_source_get_parent(int32_t id) {
    const std::optional<uint32_t> parent = GetTimeSourceParent(SourceIndex(id));
    // A double holds every uint32_t exactly, so an index of 3000000000 stays positive here, where
    // a cast to int32_t would make it negative.
    return parent ? BoxDouble(static_cast<double>(*parent)) : kUndefined;
}
twval Impl_time_source_get_period(int32_t id) { return BoxOrUndefined(GetTimeSourcePeriod(SourceIndex(id))); }
twval Impl_time_source_get_reps_completed(int32_t id) {
    return BoxOrUndefined(GetTimeSourceRepsCompleted(SourceIndex(id)));
}
twval Impl_time_source_get_reps_remaining(int32_t id) {
    return BoxOrUndefined(GetTimeSourceRepsRemaining(SourceIndex(id)));
}
twval Impl_time_source_get_state(int32_t id) { return BoxOrUndefined(GetTimeSourceState(SourceIndex(id))); }
twval Impl_time_source_get_time_remaining(int32_t id) {
    return BoxOrUndefined(GetTimeSourceTimeRemaining(SourceIndex(id)));
}
twval Impl_time_source_get_units(int32_t id) { return BoxOrUndefined(GetTimeSourceUnits(SourceIndex(id))); }

void Impl_time_source_start(int32_t id) { StartTimeSource(SourceIndex(id)); }
void Impl_time_source_stop(int32_t id) { StopTimeSource(SourceIndex(id)); }
void Impl_time_source_pause(int32_t id) { PauseTimeSource(SourceIndex(id)); }
void Impl_time_source_resume(int32_t id) { ResumeTimeSource(SourceIndex(id)); }
void Impl_time_source_reset(int32_t id) { ResetTimeSource(SourceIndex(id)); }

// Without the repeat argument, the callback is scheduled with repeat set to false.
int32_t Impl_call_later(double period, int32_t units, FunctionArgument callback, Optional<bool> repeat) {
    return CallLater(period, units, callback.function, repeat.Or(false));
}

// Ids of deferred calls take the same conversion to 32 unsigned bits as time source ids.
void Impl_call_cancel(int32_t id) { CallCancel(SourceIndex(id)); }

// 60 / x for x above 0; 0, negative values and NaN give +infinity.
double BeatsConversion(double x) { return x > 0.0 ? 60.0 / x : std::numeric_limits<double>::infinity(); }
double Impl_time_bpm_to_seconds(double bpm) { return BeatsConversion(bpm); }
double Impl_time_seconds_to_bpm(double seconds) { return BeatsConversion(seconds); }

}  // namespace

// Works in three steps: print the format, print each value, then let the formatter fill the fields
// with the printed texts. For example, the format "{} of {}" with the values 3 and 10 gives "3 of
// 10".
std::string BuildConsoleMessage(twval format, const twval* values, int32_t count) {
    std::string text = format == kUndefined ? std::string() : ConsoleText(format);
    // Without values the text skips the formatter, so braces in a plain message such as "set {a"
    // come out unchanged and cannot raise a format error.
    if (count <= 0) return text;

    // Printing may run getters, and so script code: the texts become script strings only once
    // every value is printed, so none can be collected before the formatting reads it.
    std::vector<std::string> printed;
    printed.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; i++) printed.push_back(ConsoleText(values[i]));
    std::vector<twval> texts;
    texts.reserve(printed.size());
    for (std::string& t : printed) texts.push_back(BoxStdString(std::move(t)));
    ScopedStringBuilder message;
    FormatScriptArgs(message.sb, text.c_str(), std::move(texts));
    // Takes the length from the builder, so zero characters inside the result are kept. The copy
    // is made before the builder's destructor frees the buffer.
    return std::string(message.sb.CStr(), static_cast<size_t>(message.sb.length));
}

// Runs as one sequence at start-up. The names after each built-in's own name label its C++
// parameters in order, so a change to an Impl_ signature needs the same change here. Where
// trailing parameters are optional, an explicit length gives the number of leading required ones,
// such as 4 for the seven parameters of time_source_create.
void CompatibilityCoreModuleInit() {
    RegisterEnumConstants(kTimeSourceConstants);
    DefineOsAccessors();
    // The variadic form hands the whole call to the implementation, which picks the format and the
    // values out of argv itself; the other forms receive converted parameters.
    DefineVariadicBuiltin<Impl_show_debug_message, "show_debug_message", 1>();
    DefineBuiltin<Impl_show_debug_message_ext, "show_debug_message_ext", "fmt", "args">();
    DefineVariadicBuiltin<Impl_show_message, "show_message", 1>();
    DefineBuiltin<Impl_show_message_ext, "show_message_ext", "fmt", "args">();
    DefineBuiltin<Impl_show_question, "show_question", "message">();
    DefineBuiltin<Impl_show_error, "show_error", "message", "isFatal">({.length = 1});
    DefineBuiltin<Impl_get_integer, "get_integer", "message", "placeholder">();
    DefineBuiltin<Impl_get_string, "get_string", "message", "placeholder">();
    DefineBuiltin<Impl_call_later, "call_later", "period", "units", "callback", "repeat">();
    DefineBuiltin<Impl_call_cancel, "call_cancel", "id">();
    DefineWeakRefBuiltins();
    DefineBuiltin<Impl_time_bpm_to_seconds, "time_bpm_to_seconds", "bpm">();
    DefineBuiltin<Impl_time_seconds_to_bpm, "time_seconds_to_bpm", "seconds">();
    DefineBuiltin<Impl_time_source_create, "time_source_create", "parent", "period", "units", "callback", "args",
                  "repetitions", "expiry_type">({.length = 4});
    DefineBuiltin<Impl_time_source_destroy, "time_source_destroy", "id", "destroy_tree">({.length = 1});
    DefineBuiltin<Impl_time_source_exists, "time_source_exists", "id">();
    DefineBuiltin<Impl_time_source_get_children, "time_source_get_children", "id">();
    DefineBuiltin<Impl_time_source_get_parent, "time_source_get_parent", "id">();
    DefineBuiltin<Impl_time_source_get_period, "time_source_get_period", "id">();
    DefineBuiltin<Impl_time_source_get_reps_completed, "time_source_get_reps_completed", "id">();
    DefineBuiltin<Impl_time_source_get_reps_remaining, "time_source_get_reps_remaining", "id">();
    DefineBuiltin<Impl_time_source_get_state, "time_source_get_state", "id">();
    DefineBuiltin<Impl_time_source_get_time_remaining, "time_source_get_time_remaining", "id">();
    DefineBuiltin<Impl_time_source_get_units, "time_source_get_units", "id">();
    DefineBuiltin<Impl_time_source_pause, "time_source_pause", "id">();
    DefineBuiltin<Impl_time_source_reconfigure, "time_source_reconfigure", "parent", "period", "units", "callback",
                  "args", "repetitions", "expiry_type">({.length = 4});
    DefineBuiltin<Impl_time_source_reset, "time_source_reset", "id">();
    DefineBuiltin<Impl_time_source_resume, "time_source_resume", "id">();
    DefineBuiltin<Impl_time_source_start, "time_source_start", "id">();
    DefineBuiltin<Impl_time_source_stop, "time_source_stop", "id">();
    DefineOsBuiltins();
    // weak_ref_create raises an error until this has run, so both this call and
    // DefineWeakRefBuiltins must be complete before a script creates a weak reference.
    DefineWeakRefPrototype();
    CoreComponentInit();
}

}  // namespace tw
