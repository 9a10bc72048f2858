// The value-type built-ins over the values scripts cannot make: instances and other engine
// objects, asset references, unset, tagged-id handles, accessor records and words the runtime never
// makes; and malformed UTF-8 in the texts they read. What scripts can reach is checked by
// tests/scripts/value_type_builtins.js.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ScriptCalls.h"
#include "instances/Instance.h"
#include "twvm/Accessor.h"
#include "twvm/Atoms.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/OwnedData.h"
#include "twvm/Registration.h"
#include "twvm/ThreadContext.h"

using namespace tw;
using namespace tw::test;

namespace {

// An engine object that is not an instance (an audio bus, say).
class TestEngineObject : public TaggedInherit<TestEngineObject, TWInstance> {
public:
    static constexpr const char* kTypeName = "TestEngineObject";
    void TraceChildren() override {}
    // Set apart from the instance ids used here, so that a 77 from a conversion can come only from
    // this method.
    int32_t ScriptId() const override { return 77; }
};

class TestAsset : public TaggedInherit<TestAsset, TWResource> {
public:
    static constexpr const char* kTypeName = "TestAsset";
    void TraceChildren() override {}
};

class ValueTypeModule : public testing::Test {
protected:
    // Sets the id directly on a bare object, with no room or object asset involved.
    static CInstance* NewInstance(int32_t id) {
        auto* instance = new CInstance();
        instance->id = id;
        return instance;
    }

private:
    RecordErrors errors_;
};

// KindsOf lists the tests in this order, so the expected strings below must follow it; moving or
// adding a name here changes them.
constexpr const char* kKindTests[] = {"is_real",   "is_numeric",  "is_bool", "is_string",  "is_undefined",
                                      "is_int32",  "is_int64",    "is_ptr",  "is_method",  "is_array",
                                      "is_struct", "is_callable", "is_nan",  "is_infinity"};

// The tests that are true for the value, then typeof, space-separated.
std::string KindsOf(twval v) {
    // For a tagged-id handle this gives "is_numeric is_int64 int64": two tests that hold, then the
    // typeof text. A value for which no test holds gives the typeof text alone.
    std::string out;
    for (const char* test : kKindTests) {
        const twval r = CallGlobal(test, {v});
        EXPECT_TRUE(ValueIsBool(r)) << test;
        if (r == kTrue) out += std::string(test) + " ";
    }
    return out + TextOf(CallGlobal("typeof", {v}));
}

TEST_F(ValueTypeModule, KindTestsOverWordsScriptsCannotMake) {
    CInstance* instance = NewInstance(100001);
    auto* accessor = new VXAccessor(nullptr, nullptr);
    auto* indexed = new VXIndexedAccessor(nullptr, nullptr);
    // Some answers look uneven but are fixed here. Unset is "undefined" to typeof, yet
    // is_undefined is false. The words from false up to 0x7ffeffffffffffff count as bools for
    // is_bool though typeof says "number", while the word one below false does not. An instance is
    // a struct to is_struct only through its wrapper, not as a bare leaf.
    const struct {
        const char* what;
        twval value;
        const char* kinds;
    } cases[] = {
        {"unset", kUnset, "undefined"},
        {"tagged-id handle", BoxHandle(3, 20), "is_numeric is_int64 int64"},
        // Special words that are none of the five are of the number kind, yet no double.
        {"a bool word beyond true", twval{0x7ffe800000000002ull}, "is_numeric is_bool number"},
        {"the last bool word", twval{0x7ffeffffffffffffull}, "is_numeric is_bool number"},
        {"the word below false", twval{0x7ffe7fffffffffffull}, "is_numeric number"},
        {"an int32 tag with the sign set", twval{0xfffb000000000005ull}, "is_numeric number"},
        {"an object tag with the sign set", twval{0xfff9000000000000ull}, "is_numeric number"},
        {"instance", BoxObject(instance->GetWrapper()), "is_struct struct"},
        {"instance as a leaf", BoxLeaf(instance), "struct"},
        {"accessor record", BoxLeaf(accessor), "[[unknown]]"},
        {"indexed accessor record", BoxLeaf(indexed), "[[unknown]]"},
    };
    for (const auto& c : cases) EXPECT_EQ(KindsOf(c.value), c.kinds) << c.what;
}

TEST_F(ValueTypeModule, UnsetIsNotUndefinedAndConvertsToNothing) {
    EXPECT_EQ(CallGlobal("is_undefined", {kUnset}), kFalse);
    EXPECT_EQ(TextOf(CallGlobal("typeof", {kUnset})), "undefined");
    // instanceof answers undefined for unset, where the conversions below raise.
    EXPECT_EQ(CallGlobal("instanceof", {kUnset}), kUndefined);
    const struct {
        const char* builtin;
        const char* raised;
    } cases[] = {
        {"real", "0:REAL argument is unset"},
        {"bool", "0:incorrect type (unknown) expecting a boolean"},
        {"int64", "0:I64 argument is unset"},
        {"ptr", "0:PTR argument is unset"},
        {"string", "0:incorrect type (unknown) expecting a String (VXGS)"},
    };
    for (const auto& c : cases) EXPECT_EQ(Raised(c.builtin, {kUnset}), c.raised) << c.builtin;
    // Unset is refused as a format argument too, not only as the first one.
    EXPECT_EQ(Raised("string", {Bytes("{}"), kUnset}), "0:incorrect type (unknown) expecting a String (VXGS)");
}

TEST_F(ValueTypeModule, EngineObjectsConvertToTheirIds) {
    CInstance* instance = NewInstance(-5);
    auto* engineObject = new TestEngineObject();
    // The same instance in both forms, as its wrapper object and as a bare leaf; the conversions
    // must not tell them apart.
    const twval values[] = {BoxObject(instance->GetWrapper()), BoxLeaf(instance)};
    for (const twval v : values) {
        EXPECT_EQ(CallGlobal("real", {v}), BoxDouble(-5));
        const twval id = CallGlobal("int64", {v});
        // The kind must be right before Int64KindValue reads the word. A handle also passes
        // is_int64, so the next line makes sure that the id is a plain integer.
        ASSERT_EQ(ValueKind(id), kKindInt64);
        EXPECT_FALSE(ValueIsHandle(id));
        EXPECT_EQ(Int64KindValue(id), -5);
        EXPECT_EQ(TextOf(CallGlobal("instanceof", {v})), "instance");
        // A leaf gives the address of the object that stands for it.
        EXPECT_EQ(CallGlobal("ptr", {v}), BoxPtr(instance->GetWrapper()));
    }
    // Any engine object gives its ScriptId as a number, but only a real instance is named
    // "instance".
    const twval other = BoxObject(engineObject->GetWrapper());
    EXPECT_EQ(CallGlobal("real", {other}), BoxDouble(77));
    EXPECT_NE(TextOf(CallGlobal("instanceof", {other})), "instance");
}

TEST_F(ValueTypeModule, AssetReferencesAreNotNumbers) {
    auto* asset = new TestAsset();
    // An index that is not 0, so that the 0 from int64 below cannot be the index itself.
    asset->tableIndex = 4;
    const twval reference = BoxObject(asset->GetWrapper());
    // NaN is not equal to itself, so it has to be tested with isnan.
    EXPECT_TRUE(std::isnan(ValueDouble(CallGlobal("real", {reference}))));
    EXPECT_EQ(Int64KindValue(CallGlobal("int64", {reference})), 0);
    EXPECT_EQ(CallGlobal("is_struct", {reference}), kTrue);
}

// instanceof tells the two records apart, where typeof gives "[[unknown]]" for both.
TEST_F(ValueTypeModule, AccessorRecordsNameThemselves) {
    EXPECT_EQ(TextOf(CallGlobal("instanceof", {BoxLeaf(new VXAccessor(nullptr, nullptr))})), "accessor");
    EXPECT_EQ(TextOf(CallGlobal("instanceof", {BoxLeaf(new VXIndexedAccessor(nullptr, nullptr))})), "indexed_accessor");
}

TEST_F(ValueTypeModule, NamesAndStringsComeBackAsTheyAre) {
    // With one argument there is no formatting: the braces stay, and the same string comes back.
    const twval text = Bytes("{0} stays");
    EXPECT_EQ(CallGlobal("string", {text}), text);

    // A constructor's own name is returned itself; a new string stands for "struct".
    VXObjectBase* prototype = VXObjectBase::Create();
    // A native function serves as the constructor; it is never called, since only its identity and
    // its "name" matter here.
    CScriptRef* constructor = NewNativeFunction(ReturnFirstArgument, 0, true, "Point");
    const twval name = Bytes("Point");
    constructor->SetPropertyByName("name", name);
    prototype->SetObjectPropertyByName("constructor", constructor);
    // The object gets its prototype directly, so instanceof has to find the constructor through
    // the prototype's own "constructor" property.
    VXObjectBase* made = VXObjectBase::Create();
    made->SetPrototypeRaw(BoxObject(prototype));
    EXPECT_EQ(CallGlobal("instanceof", {BoxObject(made)}), name);
    EXPECT_EQ(CallGlobal("is_instanceof", {BoxObject(made), BoxObject(constructor)}), kTrue);
    // Only own "constructor" properties count for is_instanceof: the object's own does not.
    made->SetObjectPropertyByName("constructor", constructor);
    // Now the only "constructor" left is the one on the object itself. The answer turns false, so
    // the search begins at the prototype and not at the object.
    prototype->DeleteOwnPropertyByAtom(InternAtom("constructor"));
    EXPECT_EQ(CallGlobal("is_instanceof", {BoxObject(made), BoxObject(constructor)}), kFalse);
}

// The texts reach the number readers and the formatter byte for byte, truncated sequences included;
// none may read past the end.
TEST_F(ValueTypeModule, MalformedUtf8) {
    // The first two bytes of a three-byte sequence. The message must repeat them as they are,
    // neither dropped nor replaced.
    const std::string truncated = "\xe2\x82";
    EXPECT_EQ(Raised("real", {Bytes(truncated)}), "0:unable to convert string \"" + truncated + "\" to number");
    EXPECT_EQ(Raised("bool", {Bytes("\xf0")}), "0:unable to convert string \"\xf0\" to bool");
    // The literal is split because a hex escape takes in all the hex digits after it, and "\xffff"
    // would be one escape too large for a char. The first byte is no hex digit, so nothing is read
    // and the pointer is null.
    EXPECT_EQ(CallGlobal("ptr", {Bytes("\xff"
                                       "ff")}),
              BoxPtr(nullptr));
    // Reading stops at the first byte that is no digit, so the 7 before the cut-off sequence still
    // counts.
    EXPECT_EQ(CallGlobal("ptr", {Bytes("7\xc3")}), BoxPtr(reinterpret_cast<void*>(7)));

    // Stray bytes in the argument or around the braces pass through, but inside the braces they
    // make the format invalid. In the "{:>3}" case the cut-off sequence counts as two columns, so
    // one space is added.
    const struct {
        const char* format;
        std::string argument;
        const char* result;  // null: the formatting fails
    } cases[] = {
        {"{}", truncated, "\xe2\x82"}, {"{:>3}", truncated, " \xe2\x82"}, {"\xff{}\xfe", "x", "\xffx\xfe"},
        {"{:\xf0", "x", nullptr},      {"{:\xe2}", "x", nullptr},         {"{:\xe2\x82}", "x", nullptr},
        {"{\xc3", "x", nullptr},
    };
    // A raised text lands in the same variable as a result, so a single comparison covers both
    // outcomes: a format that should fail but gives text is caught, and so is the reverse.
    for (const auto& c : cases) {
        std::string got;
        try {
            got = TextOf(CallGlobal("string", {Bytes(c.format), Bytes(c.argument)}));
        } catch (const ScriptException& e) {
            got = ValueIsString(e.value) ? ValueCString(e.value) : "<not a string>";
        }
        EXPECT_EQ(got, c.result ? c.result : "0:error encountered when formatting") << c.format;
    }
}

}  // namespace
