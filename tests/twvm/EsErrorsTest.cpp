/*
 * Checks the errors that builtins raise. Argument errors throw a plain string, while the kind
 * raisers call a constructor looked up by name on the global object and throw what it returns.
 * Caught and CaughtText turn a throw into a value the tests can compare. The EsErrorsTest fixture
 * swaps the constructors for FakeErrorConstructor, which logs every call in gCalls, and puts the
 * originals back afterwards. Tests that change the thread's other or its errorFactory restore
 * these themselves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "twvm/Atoms.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/Function.h"
#include "twvm/Intrinsics.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

using namespace tw;

namespace {

// The fixture walks this list by index and keeps one saved global for each name, so savedGlobals_
// needs at least as many slots as there are names here.
const char* const kErrorNames[] = {"Error",       "EvalError", "RangeError", "ReferenceError",
                                   "SyntaxError", "TypeError", "URIError"};

// What the stand-in error constructors saw when they ran.
struct ConstructorCall {
    std::string name;
    int32_t argc;
    // The thread's other as it was during the call. It has to be copied then, because the raiser
    // gives the caller's value back before the test can look.
    twval other;
};
std::vector<ConstructorCall> gCalls;

// Stands in for the error constructors: an object with the constructor's name and the message.
twval FakeErrorConstructor(twval, twval callee, int32_t argc, twval* argv) {
    // The name comes from the function being called, so one native function can serve all seven
    // constructors and still produce distinct objects.
    const char* name = ValueToFunction(callee)->name;
    gCalls.push_back({name, argc, CurrentThread().other});
    VXObjectBase* error = NewBareObject();
    error->SetPropertyByName("message", argc > 0 ? argv[0] : kUndefined);
    error->SetStringPropertyByName("name", name);
    return BoxObject(error);
}

// Throws a bare number, which cannot be mistaken for the error object or message that the raiser
// would otherwise throw.
twval ThrowingConstructor(twval, twval, int32_t, twval*) { ThrowScriptValue(BoxInt32(99)); }

// Runs f and hands back the script value it threw. If f returns normally, the failure is recorded
// without stopping the test and the caller gets kUnset. Other C++ exceptions pass through.
twval Caught(const std::function<void()>& f) {
    try {
        f();
    } catch (const ScriptException& e) {
        return e.value;
    }
    ADD_FAILURE() << "nothing was thrown";
    return kUnset;
}

// For raisers that must throw a plain string. The kind is checked before the text is read, so a
// thrown error object is reported as such and not just as a text mismatch.
std::string CaughtText(const std::function<void()>& f) {
    twval v = Caught(f);
    EXPECT_TRUE(ValueIsString(v)) << "a string is thrown, not an error object";
    return ValueCString(v);
}

// A value that is not an object yields a marker text, so a raiser that fell back to throwing its
// message shows up as a readable mismatch instead of a null dereference.
std::string OwnText(const twval& object, const char* name) {
    VXObjectBase* o = ValueToObjectOrNull(object);
    return o ? ValueCString(o->GetPropertyByName(name)) : "(not an object)";
}

// ---- argument errors ----

TEST(ArgumentCountError, Texts) {
    // Only a required count of 1 takes the singular "argument"; 0 takes the plural like the larger
    // counts. The number after "got" is what was given.
    struct Case {
        const char* builtin;
        int32_t given, required;
        const char* expected;
    };
    const Case cases[] = {
        {"wad_write_resource_tags", 1, 2, "at least 2 arguments required in call to 'wad_write_resource_tags', got 1"},
        {"x", 0, 1, "at least 1 argument required in call to 'x', got 0"},
        {"y", 0, 0, "at least 0 arguments required in call to 'y', got 0"},
        {"draw_sprite_ext", 3, 9, "at least 9 arguments required in call to 'draw_sprite_ext', got 3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CaughtText([&] { ArgumentCountError(c.builtin, c.given, c.required); }), c.expected);
}

TEST(ArgumentInvalidError, NamesTheArgumentAndEndsWithTheCaughtText) {
    EXPECT_EQ(CaughtText([] {
                  ArgumentInvalidError("wad_write_resource_tags", "resourceList", BoxCString("expected array"));
              }),
              "argument 'resourceList' was invalid in call to 'wad_write_resource_tags': expected array");
    // Any caught value is given as its text.
    EXPECT_EQ(CaughtText([] { ArgumentInvalidError("f", "n", BoxInt32(-3)); }),
              "argument 'n' was invalid in call to 'f': -3");
}

TEST(ArgumentInvalidError, WrapsAConvertersError) {
    // As a wrapper does it: catch the converter's error, then report it against the argument.
    twval converterError = Caught([] { ArgToReal(kNull); });
    // The converter's error already reads "Error: REAL argument is null", and that whole text goes
    // after the colon, so the result holds both prefixes.
    EXPECT_EQ(CaughtText([&] { ArgumentInvalidError("sqrt", "x", converterError); }),
              "argument 'x' was invalid in call to 'sqrt': Error: REAL argument is null");
}

// ---- kind raisers ----

// Defines the stand-in constructors on the global object for the test's length.
class EsErrorsTest : public testing::Test {
protected:
    // Both the intrinsic table and the old globals are saved before they are overwritten. The
    // table must be emptied as well, since replacing the globals alone would leave the built-in
    // constructors in use.
    void SetUp() override {
        gCalls.clear();
        // The stand-ins on the global object make the errors while the built-in types step aside.
        std::copy(std::begin(gIntrinsics.errorConstructors), std::end(gIntrinsics.errorConstructors),
                  std::begin(saved_));
        std::fill(std::begin(gIntrinsics.errorConstructors), std::end(gIntrinsics.errorConstructors), nullptr);
        for (size_t i = 0; i < std::size(kErrorNames); i++) {
            savedGlobals_[i] = global()->GetPropertyByName(kErrorNames[i]);
            global()->SetObjectPropertyByName(kErrorNames[i],
                                              NewNativeFunction(FakeErrorConstructor, 0, true, kErrorNames[i]));
        }
    }
    void TearDown() override {
        // Put back what the VM start defined (or nothing, where it defined nothing).
        for (size_t i = 0; i < std::size(kErrorNames); i++) {
            // kUnset records that there was no such global. Deleting the property restores that
            // state, whereas writing kUnset back would go through an ordinary property set.
            if (savedGlobals_[i] == kUnset)
                global()->DeleteOwnPropertyByAtom(InternAtom(kErrorNames[i]));
            else
                global()->SetPropertyByName(kErrorNames[i], savedGlobals_[i]);
        }
        std::copy(std::begin(saved_), std::end(saved_), std::begin(gIntrinsics.errorConstructors));
    }
    VXObjectBase* saved_[7] = {};
    twval savedGlobals_[7] = {};
    static VXObjectBase* global() { return CurrentThread().globalObject; }
};

// There is no URIError row here; that constructor is reached by its kind number, 6, in
// RaiseErrorOfKindMapsKindsToConstructors.
TEST_F(EsErrorsTest, EachRaiserCallsItsConstructor) {
    struct Case {
        void (*raise)(const char*);
        const char* name;
    };
    const Case cases[] = {
        {JS_ThrowError, "Error"},
        {JS_ThrowEvalError, "EvalError"},
        {JS_ThrowRangeError, "RangeError"},
        {JS_ThrowReferenceError, "ReferenceError"},
        {JS_ThrowSyntaxError, "SyntaxError"},
        {JS_ThrowTypeError, "TypeError"},
    };
    for (const Case& c : cases) {
        twval error = Caught([&] { c.raise("bad thing"); });
        EXPECT_EQ(OwnText(error, "name"), c.name);
        EXPECT_EQ(OwnText(error, "message"), "bad thing");
    }
}

TEST_F(EsErrorsTest, ConstructorRunsWithTheMessageAndNullOther) {
    const twval saved = CurrentThread().other;
    // 1234 differs from kNull, so the test can tell the value seen inside the constructor from the
    // one put back after it.
    const twval before = BoxInt32(1234);
    CurrentThread().other = before;
    Caught([] { JS_ThrowTypeError("m"); });
    // Stops the test if the constructor did not run exactly once, because the next lines read
    // gCalls[0].
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].argc, 1);
    EXPECT_EQ(gCalls[0].other, kNull);
    // The caller's other comes back.
    EXPECT_EQ(CurrentThread().other, before);
    CurrentThread().other = saved;
}

TEST_F(EsErrorsTest, RaiseErrorOfKindMapsKindsToConstructors) {
    struct Case {
        int32_t kind;
        const char* name;
    };
    // Kinds 0 to 6 follow the order of kErrorNames. Numbers outside that range, above or below,
    // fall back to Error.
    const Case cases[] = {
        {0, "Error"},     {1, "EvalError"}, {2, "RangeError"}, {3, "ReferenceError"}, {4, "SyntaxError"},
        {5, "TypeError"}, {6, "URIError"},  {7, "Error"},      {-1, "Error"},         {1000, "Error"},
    };
    for (const Case& c : cases) {
        twval error = Caught([&] { RaiseErrorOfKind(c.kind, "why"); });
        EXPECT_EQ(OwnText(error, "name"), c.name) << c.kind;
        EXPECT_EQ(OwnText(error, "message"), "why") << c.kind;
    }
}

TEST_F(EsErrorsTest, AsTheErrorFactoryScriptErrorsBecomeErrorObjects) {
    ErrorFactory saved = CurrentThread().errorFactory;
    // With this hook set, the general raisers hand their kind and finished message to
    // RaiseErrorOfKind. RaiseErrorF carries no kind and ends up as Error, with "value %d" and 7
    // already formatted to "value 7".
    CurrentThread().errorFactory = RaiseErrorOfKind;
    twval error = Caught([] { RaiseScriptError(kRangeError, "out of range"); });
    EXPECT_EQ(OwnText(error, "name"), "RangeError");
    EXPECT_EQ(OwnText(error, "message"), "out of range");
    error = Caught([] { RaiseErrorF("value %d", 7); });
    EXPECT_EQ(OwnText(error, "name"), "Error");
    EXPECT_EQ(OwnText(error, "message"), "value 7");
    CurrentThread().errorFactory = saved;
}

TEST_F(EsErrorsTest, WithoutTheConstructorTheMessageIsThrown) {
    // SetUp has emptied the intrinsic table, so removing the global leaves no constructor to find
    // and the message itself is thrown as a string. TearDown puts the global back.
    global()->DeleteOwnPropertyByAtom(InternAtom("TypeError"));
    EXPECT_EQ(CaughtText([] { JS_ThrowTypeError("no constructor yet"); }), "no constructor yet");
    // A global of that name that is not a function is no constructor either.
    global()->SetPropertyByName("RangeError", BoxInt32(5));
    EXPECT_EQ(CaughtText([] { RaiseErrorOfKind(kRangeError, "still a string"); }), "still a string");
    EXPECT_TRUE(gCalls.empty());
}

// What the constructor throws replaces the SyntaxError, and its message is lost. The thread's
// other must be restored on this path too, where the call ends by an exception and not by a
// return.
TEST_F(EsErrorsTest, AFailingConstructorThrowsInstead) {
    global()->SetObjectPropertyByName("SyntaxError", NewNativeFunction(ThrowingConstructor, 0, true, "SyntaxError"));
    const twval before = CurrentThread().other;
    EXPECT_EQ(Caught([] { JS_ThrowSyntaxError("lost"); }), BoxInt32(99));
    EXPECT_EQ(CurrentThread().other, before);
}

// Needs no fixture, because JS_Throw passes the value on without building an error object or
// calling a constructor.
TEST(JS_Throw, ThrowsTheValueItself) {
    const twval values[] = {BoxDouble(1.5), kNull, kUndefined, BoxCString("s")};
    for (const twval& v : values) EXPECT_EQ(Caught([&] { JS_Throw(v); }), v);
}

}  // namespace
