/*
 * Checks the text that ValueToText appends for script values, and the text that FormatScriptArgs
 * and StringBuilder::AppendFormat build from such values. Tables of cases run through TextOf, or
 * through RaisedMessage where an error is expected. Test objects carry a native toString that
 * calls TextOf on a further object, so conversions nest and cycles can be built. Where an error is
 * expected, the builder holds "kept" beforehand, because a failed call must leave earlier content
 * as it was.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Thrown.h"
#include "twvm/BigInt.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/OwnedData.h"
#include "twvm/StringBuilder.h"
#include "twvm/ValueText.h"

using namespace tw;

namespace {

std::string TextOf(twval v) {
    StringBuilder sb;
    sb.Init(16);
    ValueToText(sb, v);
    // Built from the length, so text after a zero byte is kept, and copied before Free gives up
    // the buffer.
    std::string text(sb.CStr(), static_cast<size_t>(sb.length));
    sb.Free();
    return text;
}

// The message of the error a call raises, or "" when it raises none. Without an error factory
// the raised value is the message itself.
template <class F>
std::string RaisedMessage(F&& f) {
    // Only a ScriptException counts as a raised error; another exception type passes through and
    // fails the test. An error with an empty message would look the same as no error.
    try {
        f();
    } catch (const ScriptException& e) {
        return tw::test::ThrownText(e.value);
    }
    return "";
}

VXObjectBase* ObjectWithToString(NativeFunction toString) {
    VXObjectBase* o = VXObjectBase::Create();
    o->SetPropertyByName("toString", BoxObject(NewNativeFunction(toString, 0, false, "toString")));
    return o;
}

// A toString that returns "label(" + the text of the object in "next" + ")".
twval LabelAndNext(twval self, twval, int32_t, twval*) {
    // self is the object being printed, which need not be the one that owns this function. The
    // nested TextOf fills a builder of its own, so the inner text arrives as a return value and is
    // placed between the parentheses.
    VXObjectBase* o = ValueToObjectOrNull(self);
    std::string text = ValueCString(o->GetPropertyByName("label"));
    text += "(";
    twval next = o->GetPropertyByName("next");
    // A missing "next" reads as kUnset, and converting that would raise "STRING argument is
    // unset", so it is skipped.
    if (next != kUnset) text += TextOf(next);
    return BoxStdString(text + ")");
}

// Without a "next" property the object prints its label and an empty pair of parentheses:
// Labelled("A") gives "A()".
VXObjectBase* Labelled(const char* label) {
    VXObjectBase* o = ObjectWithToString(LabelAndNext);
    o->SetStringPropertyByName("label", label);
    return o;
}

// A real leaf whose kind, 42, has no text form. It reaches the "Invalid kind" error with an object
// behind the pointer, unlike the null leaf. It holds no references, so Trace has nothing to mark.
class OddLeaf : public TaggedInherit<OddLeaf, GCLeaf> {
public:
    static constexpr const char* kTypeName = "OddLeaf";
    OddLeaf() : TaggedInherit(uint8_t{42}) {}
    void Trace() override {}
};

// Native data tied to a wrapper object. It adds no references of its own, hence the empty
// TraceChildren.
class TextNative : public TaggedInherit<TextNative, OwnedData> {
public:
    static constexpr const char* kTypeName = "TextNative";
    explicit TextNative(VXObjectBase* wrapper) : TaggedInherit(wrapper) {}
    void TraceChildren() override {}
};

TEST(ValueToText, NumbersAndScalars) {
    // 2^63 is the first positive whole double that no longer fits a signed 64-bit integer.
    const double two63 = 9223372036854775808.0;
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        twval value;
        const char* text;
    };
    // Whole doubles within the int64 range print without decimals, other finite ones with two. So
    // 2^63 ends in ".00", while -2^63 equals INT64_MIN and does not; the nearest double below 2^63
    // is 1024 less and still prints as an integer. -0.0 is whole and loses its sign, but -0.001 is
    // rounded as a fraction and keeps it.
    const Case cases[] = {
        {BoxDouble(3), "3"},
        {BoxDouble(3.5), "3.50"},
        {BoxDouble(2.675), "2.67"},  // the double lies below 2.675
        {BoxDouble(0.125), "0.12"},  // ties go to even
        {BoxDouble(-0.0), "0"},
        {BoxDouble(0.5), "0.50"},
        {BoxDouble(-0.001), "-0.00"},
        {BoxDouble(1e15), "1000000000000000"},
        {BoxDouble(two63), "9223372036854775808.00"},
        {BoxDouble(-two63), "-9223372036854775808"},
        {BoxDouble(std::nextafter(two63, 0.0)), "9223372036854774784"},
        {BoxDouble(1e20), "100000000000000000000.00"},
        {BoxDouble(inf), "inf"},
        {BoxDouble(-inf), "-inf"},
        {BoxDouble(std::nan("")), "NaN"},
        {BoxDouble(-std::nan("")), "NaN"},
        {twval{0x7ffe000000000009ull}, "NaN"},  // a stray special word reads as a number
        {BoxInt32(-7), "-7"},
        {BoxInt32(INT32_MIN), "-2147483648"},
        {BoxInt64(INT64_MIN), "-9223372036854775808"},
        {BoxInt64(INT64_MAX), "9223372036854775807"},
        {kTrue, "1"},
        {kFalse, "0"},
        {kUndefined, "undefined"},
        {kNull, "null"},
        {BoxCString("text"), "text"},
        {BoxBigInt(BigIntFromInt64(-1000000000)), "-1000000000"},
        {BoxPtr(reinterpret_cast<void*>(0x12abull)), "0x12ab"},
        {BoxPtr(reinterpret_cast<void*>(0x7fffabcdef01ull)), "0x7fffabcdef01"},
        {BoxPtr(nullptr), "0x0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextOf(c.value), c.text);
    }
}

TEST(ValueToText, StringsKeepAllTheirBytes) {
    // The length 3 is given on both sides because a plain literal would end at the zero byte and
    // the test would compare only "a".
    EXPECT_EQ(TextOf(BoxStdString(std::string("a\0b", 3))), std::string("a\0b", 3));
    EXPECT_EQ(TextOf(BoxCString("")), "");
}

TEST(ValueToText, UnsetAndUnknownKindsRaise) {
    struct Case {
        const char* name;
        twval value;
        const char* message;
    };
    // The null leaf has a leaf's tag but no object to read a kind from, and must end in the same
    // error as an unknown kind.
    const Case cases[] = {
        {"unset", kUnset, "STRING argument is unset"},
        {"kind 0 word", twval{0x7fff000000000000ull}, "Invalid kind"},
        {"null leaf", BoxLeaf(nullptr), "Invalid kind"},
        {"leaf of kind 42", BoxLeaf(new OddLeaf), "Invalid kind"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuilder sb;
        sb.Init(16);
        // Text already in the builder lets one comparison show that the failed call neither
        // appended nor removed anything.
        sb.Append("kept");
        EXPECT_EQ(RaisedMessage([&] { ValueToText(sb, c.value); }), c.message);
        EXPECT_STREQ(sb.CStr(), "kept");
        sb.Free();
    }
}

// Only a string result is printed. A toString that returns 5 gives "" and not "5", and a missing
// or uncallable toString gives "" without raising.
TEST(ValueToText, ObjectsPrintTheStringTheirToStringReturns) {
    struct Case {
        const char* name;
        VXObjectBase* object;
        const char* text;
    };
    VXObjectBase* withLabel = Labelled("self");
    VXObjectBase* numberResult = ObjectWithToString([](twval, twval, int32_t, twval*) { return BoxDouble(5); });
    VXObjectBase* objectResult =
        ObjectWithToString([](twval, twval, int32_t, twval*) { return BoxObject(VXObjectBase::Create()); });
    VXObjectBase* noToString = VXObjectBase::Create();
    VXObjectBase* stringToString = VXObjectBase::Create();
    stringToString->SetStringPropertyByName("toString", "not callable");
    VXObjectBase* inherited = VXObjectBase::Create();
    // This object has no label of its own. "()" shows that the inherited toString got this object
    // as its self; with the prototype as self the text would be "proto()".
    inherited->SetPrototypeRaw(BoxObject(Labelled("proto")));

    const Case cases[] = {
        {"string result, called on the object", withLabel, "self()"},
        {"number result", numberResult, ""},
        {"object result", objectResult, ""},
        {"no toString", noToString, ""},
        {"toString not a function", stringToString, ""},
        {"inherited toString, this is the object", inherited, "()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextOf(BoxObject(c.object)), c.text);
    }
}

TEST(ValueToText, EachObjectPrintsOncePerOutermostCall) {
    VXObjectBase* a = Labelled("A");
    // The object is its own "next". The nested conversion finds it already printed and gives "",
    // which leaves "A()" instead of endless recursion.
    a->SetObjectPropertyByName("next", a);
    EXPECT_EQ(TextOf(BoxObject(a)), "A()");
    EXPECT_EQ(TextOf(BoxObject(a)), "A()");  // a later call prints it again

    VXObjectBase* b = Labelled("B");
    VXObjectBase* c = Labelled("C");
    b->SetObjectPropertyByName("next", c);
    c->SetObjectPropertyByName("next", b);
    // B prints "B(", then C, whose "next" is B again and gives "", so C is "C()" and the whole is
    // "B(C())". Starting from C swaps the roles, so neither object stays marked from the call
    // before.
    EXPECT_EQ(TextOf(BoxObject(b)), "B(C())");
    EXPECT_EQ(TextOf(BoxObject(c)), "C(B())");

    // Other objects still print inside a conversion.
    VXObjectBase* d = Labelled("D");
    d->SetObjectPropertyByName("next", Labelled("E"));
    EXPECT_EQ(TextOf(BoxObject(d)), "D(E())");
}

TEST(ValueToText, PrintsAgainAfterAConversionEndedInAnError) {
    // The error leaves two nested conversions at once: the inner one of "next", then this one.
    VXObjectBase* o = Labelled("ok");
    VXObjectBase* failing = Labelled("bad");
    // The return type is spelled out because the body never returns a value; it would be deduced
    // as void and the lambda would not convert to a NativeFunction.
    VXObjectBase* inner =
        ObjectWithToString([](twval, twval, int32_t, twval*) -> twval { RaiseError("thrown by toString"); });
    failing->SetObjectPropertyByName("next", inner);

    EXPECT_EQ(RaisedMessage([&] { TextOf(BoxObject(failing)); }), "thrown by toString");
    // The same object is printed after each of the two errors. If an error left the conversion
    // counted as still running, the second print would be a nested one, find the object already
    // printed and give "".
    EXPECT_EQ(TextOf(BoxObject(o)), "ok()");
    EXPECT_EQ(RaisedMessage([&] { TextOf(kUnset); }), "STRING argument is unset");
    EXPECT_EQ(TextOf(BoxObject(o)), "ok()");

    // The object whose conversion failed prints too, once its toString stops raising.
    failing->SetStringPropertyByName("next", "fixed");
    EXPECT_EQ(TextOf(BoxObject(failing)), "bad(fixed)");
}

TEST(ValueToText, StampsLeftBeforeTheCounterWrappedDoNotHideObjects) {
    VXObjectBase* o = Labelled("late");
    // The largest 32-bit value is ahead of the running counter, like a stamp from before a wrap. A
    // check for "at or above the current number" would take the object as printed and give "".
    o->textVisitStamp = 0xffffffffu;
    EXPECT_EQ(TextOf(BoxObject(o)), "late()");
}

TEST(ValueToText, NativeDataPrintsAsItsWrapper) {
    VXObjectBase* wrapper = Labelled("wrapped");
    auto* native = new TextNative(wrapper);
    EXPECT_EQ(TextOf(BoxLeaf(native)), "wrapped()");
    // The wrapper is the same object: it prints once within a call.
    wrapper->SetPropertyByName("next", BoxLeaf(native));
    EXPECT_EQ(TextOf(BoxLeaf(native)), "wrapped()");
}

TEST(FormatScriptArgs, FillsPlaceholdersWithValueTexts) {
    twval a = BoxCString("a"), b = BoxCString("b");
    struct Case {
        const char* format;
        std::vector<twval> values;
        const char* text;
    };
    // Values are turned into text before formatting, so the format specs are those for strings:
    // {:>4} pads "a" to "   a", {:.2} cuts "xyz" to "xy", and {:*<3} fills "b" up to "b**".
    // Doubled braces stand for single ones.
    const Case cases[] = {
        {"{1}{0}", {a, b}, "ba"},
        {"{{}}", {}, "{}"},
        {"{} and {}", {BoxDouble(3), BoxDouble(3.5)}, "3 and 3.50"},
        {"{}{}{}", {kTrue, kNull, BoxInt32(-2)}, "1null-2"},
        {"[{:>4}|{:.2}|{:*<3}]", {a, BoxCString("xyz"), b}, "[   a|xy|b**]"},
        {"{}", {a, b}, "a"},  // surplus values are ignored
        {"plain", {}, "plain"},
        {"{}", {BoxObject(Labelled("obj"))}, "obj()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        StringBuilder sb;
        sb.Init(16);
        // The leading ">" shows that the result is appended after existing content and does not
        // replace it.
        sb.Append(">");
        FormatScriptArgs(sb, c.format, c.values);
        EXPECT_EQ(std::string(sb.CStr()), std::string(">") + c.text);
        sb.Free();
    }
}

TEST(FormatScriptArgs, BadFormatsRaiseAndAppendNothing) {
    twval a = BoxCString("a"), b = BoxCString("b");
    struct Case {
        const char* format;
        std::vector<twval> values;
    };
    const Case cases[] = {
        {"{}{}", {a}},  // a placeholder without a value
        {"{2}", {a, b}},
        {"{0}{}", {a, b}},             // manual then automatic numbering
        {"{:d}", {a}},                 // an integer presentation type
        {"{:.2f}", {BoxDouble(3.5)}},  // numbers arrive as text
        {"{", {}},
        {"}", {}},
        {"{x", {a}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        StringBuilder sb;
        sb.Init(16);
        sb.Append("kept");
        EXPECT_EQ(RaisedMessage([&] { FormatScriptArgs(sb, c.format, c.values); }),
                  "error encountered when formatting");
        // Nothing may be appended until the whole format has succeeded. "{}{}" with one value
        // could otherwise leave "a" behind before the second placeholder fails.
        EXPECT_STREQ(sb.CStr(), "kept");
        sb.Free();
    }
}

TEST(FormatScriptArgs, NullFormatAppendsNothing) {
    StringBuilder sb;
    sb.Init(16);
    // Not even the values are converted: an unset one raises nothing.
    EXPECT_EQ(RaisedMessage([&] { FormatScriptArgs(sb, nullptr, {kUnset, BoxCString("a")}); }), "");
    EXPECT_EQ(sb.length, 0);
    sb.Free();
}

TEST(FormatScriptArgs, AppendFormatTakesAnArrayOfValues) {
    twval values[] = {BoxCString("x"), BoxInt32(4)};
    StringBuilder sb;
    sb.Init(16);
    // AppendFormat returns the builder, so calls can be chained, and a count of 0 goes with a null
    // array. The two calls add "x=4" and "; {}".
    sb.AppendFormat("{}={}", 2, values).AppendFormat("; {{}}", 0, nullptr);
    EXPECT_STREQ(sb.CStr(), "x=4; {}");
    sb.Free();
}

}  // namespace
