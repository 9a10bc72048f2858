#include "modules/Vexa_Compatibility_Kel_Core.h"

#include <cstdio>
#include <vector>

#include "base/SystemQueries.h"
#include "modules/ConsoleStringify.h"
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
    VXArray* array;
};

}  // namespace

template <>
struct ArgumentConverter<ArrayArgument> {
    static ArrayArgument Convert(const twval& v) {
        VXArray* array = ValueAs<VXArray>(v);
        if (!array) RaiseScriptError(kTypeError, "type error");
        return ArrayArgument{array};
    }
};

namespace {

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
    std::fwrite(message.data(), 1, message.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The further values of the _ext forms, from their array.
struct ArrayValues {
    explicit ArrayValues(VXArray* array) { array->AppendToArgs(list); }
    ArgumentList list;
};

void Impl_show_debug_message(const BuiltinCall& call) {
    PrintDebugMessage(BuildConsoleMessage(call.Arg(0), call.argv + 1, call.argc - 1));
}

void Impl_show_debug_message_ext(twval format, ArrayArgument args) {
    ArrayValues values(args.array);
    PrintDebugMessage(BuildConsoleMessage(format, values.list.values, values.list.count));
}

void Impl_show_message(const BuiltinCall& call) {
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

}  // namespace

std::string BuildConsoleMessage(twval format, const twval* values, int32_t count) {
    std::string text = format == kUndefined ? std::string() : ConsoleText(format);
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
    return std::string(message.sb.CStr(), static_cast<size_t>(message.sb.length));
}

void CompatibilityCoreModuleInit() {
    DefineVariadicBuiltin<Impl_show_debug_message, "show_debug_message", 1>();
    DefineBuiltin<Impl_show_debug_message_ext, "show_debug_message_ext", "fmt", "args">();
    DefineVariadicBuiltin<Impl_show_message, "show_message", 1>();
    DefineBuiltin<Impl_show_message_ext, "show_message_ext", "fmt", "args">();
    DefineBuiltin<Impl_show_question, "show_question", "message">();
    DefineBuiltin<Impl_show_error, "show_error", "message", "isFatal">({.length = 1});
    DefineBuiltin<Impl_get_integer, "get_integer", "message", "placeholder">();
    DefineBuiltin<Impl_get_string, "get_string", "message", "placeholder">();
}

}  // namespace tw
