#include "twvm/ValueText.h"

#include <fmt/args.h>
#include <fmt/format.h>

#include <cmath>
#include <string>

#include "twvm/Conversions.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/OwnedData.h"

namespace tw {

namespace {

// Each call takes the next counter value as its stamp; an object is marked with the stamp of the
// call that printed it, so within one outermost call every object prints at most once. The counter
// skips 0, the stamp of objects never printed.
uint32_t gTextCounter = 0;
int32_t gTextDepth = 0;
uint32_t gTextTopStamp = 0;

class TextDepthScope {
public:
    TextDepthScope() {
        if (++gTextCounter == 0) ++gTextCounter;
        if (gTextDepth == 0) gTextTopStamp = gTextCounter;
        ++gTextDepth;
    }
    ~TextDepthScope() { --gTextDepth; }
    TextDepthScope(const TextDepthScope&) = delete;
    TextDepthScope& operator=(const TextDepthScope&) = delete;
};

// Whether the object was stamped by the outermost call in progress, i.e. with a value from the
// top-level stamp up to the counter. Measuring from the top-level stamp keeps the answer right
// when the counter wraps around.
bool VisitedInThisCall(uint32_t stamp) { return stamp != 0 && stamp - gTextTopStamp <= gTextCounter - gTextTopStamp; }

void AppendNumber(StringBuilder& sb, double d) {
    if (std::isnan(d)) {
        sb.Append("NaN");
        return;
    }
    // Only doubles inside the 64-bit range can be truncated to an integer.
    constexpr double kTwo63 = 9223372036854775808.0;
    if (d >= -kTwo63 && d < kTwo63) {
        int64_t i = static_cast<int64_t>(d);
        if (static_cast<double>(i) == d) {
            fmt::format_int text(i);
            sb.AppendBytes(text.data(), text.size());
            return;
        }
    }
    fmt::memory_buffer text;
    fmt::format_to(std::back_inserter(text), "{:.2f}", d);
    sb.AppendBytes(text.data(), text.size());
}

void AppendInt64(StringBuilder& sb, int64_t value) {
    fmt::format_int text(value);
    sb.AppendBytes(text.data(), text.size());
}

void AppendObject(StringBuilder& sb, VXObjectBase* object) {
    if (!object || VisitedInThisCall(object->textVisitStamp)) return;
    object->textVisitStamp = gTextCounter;
    twval method = object->OpGetByName("toString");
    if (!ValueIsFunction(method)) return;
    twval result = InvokeFunction(BoxObject(object), method, 0, nullptr);
    if (const VXString* s = ValueToStringLeaf(result)) sb.AppendBytes(s->Text(), s->Length());
}

// The string converter of built-in arguments: strings as they are, everything else as its text.
std::string ArgText(twval value) {
    if (const VXString* s = ValueToStringLeaf(value)) return std::string(s->Text(), s->Length());
    StringBuilder sb;
    sb.Init(16);
    try {
        ValueToText(sb, value);
    } catch (...) {
        sb.Free();
        throw;
    }
    std::string text(sb.CStr(), static_cast<size_t>(sb.length));
    sb.Free();
    return text;
}

}  // namespace

StringBuilder& ValueToText(StringBuilder& sb, twval value) {
    TextDepthScope depth;
    switch (ValueKind(value)) {
        case kKindNumber: AppendNumber(sb, ValueDouble(value)); break;
        case kKindString:
            if (const VXString* s = ValueToStringLeaf(value)) sb.AppendBytes(s->Text(), s->Length());
            break;
        case kKindObject: AppendObject(sb, ValueToObjectOrNull(value)); break;
        case kKindInt32: sb.AppendInt(ValueInt32(value)); break;
        case kKindInt64:
            // A tagged-id handle reads as its payload, as in the record form.
            AppendInt64(sb, ValueIsHandle(value) ? static_cast<int64_t>(value.Payload()) : UnboxInt64(value));
            break;
        case kKindUndefined: sb.Append("undefined"); break;
        case kKindNull: sb.Append("null"); break;
        case kKindBool: sb.Append(value == kTrue ? "1" : "0"); break;
        case kKindPtr: {
            fmt::memory_buffer text;
            fmt::format_to(std::back_inserter(text), "{}", ValuePointer(value));
            sb.AppendBytes(text.data(), text.size());
            break;
        }
        case kKindNativeClass:
            if (OwnedData* native = ValueAs<OwnedData>(value)) {
                if (VXObjectBase* wrapper = native->GetWrapper()) ValueToText(sb, BoxObject(wrapper));
            }
            break;
        // These print through the "toString" of their wrapper object; symbols have no wrapper
        // prototype in this library yet, so they append nothing.
        case kKindBigInt: AppendObject(sb, F_JS_ToObject(value)); break;
        case kKindSymbol: break;
        case kKindUnset: RaiseError("STRING argument is unset");
        default: RaiseError("Invalid kind");
    }
    return sb;
}

void FormatScriptArgs(StringBuilder& sb, const char* format, std::vector<twval> values) {
    if (!format) return;
    fmt::dynamic_format_arg_store<fmt::format_context> args;
    args.reserve(values.size(), 0);
    for (twval v : values) args.push_back(ArgText(v));
    std::string text;
    bool failed = false;
    try {
        text = fmt::vformat(fmt::string_view(format), args);
    } catch (const fmt::format_error&) {
        failed = true;
    }
    if (failed) RaiseError("error encountered when formatting");
    sb.AppendN(text.c_str(), text.size());
}

}  // namespace tw
