/*
 * Builds script values in memory and compares their complete console text, from scalars through
 * arrays, structs and callables to native objects. Most tests go through ConsoleText, and the last
 * one through Kel_Console_stringify, which returns a script string. Containers are held by
 * reference, so a test can store an object inside itself to make a cycle, or add members after
 * another container already refers to it. Expected texts depend on insertion order, so reordering
 * the building calls changes them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "ScriptCalls.h"
#include "kelcore/ConsoleStringify.h"
#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Function.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/OwnedData.h"
#include "twvm/Property.h"
#include "twvm/Registration.h"

using namespace tw;
using namespace tw::test;

namespace {

// The array storage without its wrapper.
VXArray* BareArray(std::vector<twval> values) { return NewArrayFromValues(values, kArrayFillUndefined); }

// Members are set in list order, and the printer writes them in that order, so the list can be
// read side by side with the expected text.
VXObjectBase* Struct(std::vector<std::pair<const char*, twval>> members) {
    VXObjectBase* o = NewEmptyObject();
    for (auto& [name, value] : members) o->SetPropertyByName(name, value);
    return o;
}

// A native object with nothing of its own to trace; stands in for the engine's script-visible objects.
class PlainNative : public TaggedInherit<PlainNative, OwnedData> {
public:
    static constexpr const char* kTypeName = "PlainNative";
    void TraceChildren() override {}
};

// A data structure class, printed as a reference marker.
class MarkedList : public TaggedInherit<MarkedList, OwnedData> {
public:
    static constexpr const char* kTypeName = "MarkedList";
    void TraceChildren() override {}
};

// Ignores its arguments. It serves as a getter, where the 7 in the output proves that it ran, and
// as the body of functions that are printed but not called.
twval ReturnSeven(twval, twval, int32_t, twval*) { return BoxInt32(7); }

// text is a C string, so an expected text holding a zero byte cannot be given here; such a case
// needs a std::string with an explicit length.
struct TextCase {
    const char* what;
    twval value;
    const char* text;
};

TEST(ConsoleStringify, ScalarsByKind) {
    const double inf = std::numeric_limits<double>::infinity();
    // The handle row prints one 64-bit number with 3 in the upper half and 5 in the lower: 3 *
    // 4294967296 + 5 = 12884901893. The pointer row is padded to sixteen uppercase hex digits, and
    // its made-up address is only printed, never read through.
    const std::vector<TextCase> cases = {
        {"integral real keeps .0", BoxDouble(1), "1.0"},
        {"negative zero", BoxDouble(-0.0), "-0.0"},
        {"shortest round trip", BoxDouble(0.1), "0.1"},
        {"fraction", BoxDouble(-2.5), "-2.5"},
        {"large magnitude", BoxDouble(1e21), "1e21"},
        {"small magnitude", BoxDouble(1.5e-7), "1.5e-7"},
        {"NaN", BoxDouble(std::numeric_limits<double>::quiet_NaN()), "NaN"},
        {"negative NaN", BoxDouble(-std::numeric_limits<double>::quiet_NaN()), "NaN"},
        {"infinity", BoxDouble(inf), "inf"},
        {"minus infinity", BoxDouble(-inf), "-inf"},
        {"int32", BoxInt32(1), "1"},
        {"int32 minimum", BoxInt32(INT32_MIN), "-2147483648"},
        {"int64", BoxInt64(int64_t{1} << 40), "1099511627776"},
        {"int64 minimum", BoxInt64(INT64_MIN), "-9223372036854775808"},
        {"handle prints its payload", BoxHandle(5, 3), "12884901893"},
        {"true", kTrue, "true"},
        {"false", kFalse, "false"},
        {"undefined", kUndefined, "undefined"},
        {"null", kNull, "null"},
        {"null pointer", BoxPtr(nullptr), "null"},
        {"pointer", BoxPtr(reinterpret_cast<void*>(uintptr_t{0x12ab34cd})), "0000000012AB34CD"},
        {"top-level string is bare", Str("say \"hi\"\n"), "say \"hi\"\n"},
        {"empty string", Str(""), ""},
        {"unset prints nothing", kUnset, ""},
        {"symbol prints nothing", BoxSymbol(NewSymbolAtom(), "s"), ""},
        {"BigInt prints nothing", BoxBigInt(BigIntValue{}), ""},
    };
    for (const TextCase& c : cases) EXPECT_EQ(ConsoleText(c.value), c.text) << c.what;
}

TEST(ConsoleStringify, TopLevelStringKeepsZeroBytes) {
    // The length 3 is passed explicitly, as a std::string made from the bare literal would end
    // after "a".
    EXPECT_EQ(ConsoleText(BoxStdString(std::string("a\0b", 3))), std::string("a\0b", 3));
}

TEST(ConsoleStringify, ArraysWriteElementsInOrder) {
    VXArray* holes = VXArray::Create(3);
    // Leaves a real hole in the middle, while slots 0 and 2 were created but never written. All
    // three print as undefined.
    holes->DeleteElement(1);
    const std::vector<TextCase> cases = {
        {"empty", ArrayValue({}), "[]"},
        {"mixed scalars",
         ArrayValue({BoxDouble(1), BoxInt32(2), kTrue, kNull, kUndefined,
                     BoxDouble(-std::numeric_limits<double>::infinity())}),
         "[1.0,2,true,null,undefined,-inf]"},
        {"strings are quoted and escaped", ArrayValue({Str("a\"b\\c\n\t"), BoxStdString(std::string("x\0y", 3))}),
         "[\"a\\\"b\\\\c\\n\\t\",\"x\\u0000y\"]"},
        {"nested", ArrayValue({ArrayValue({}), ArrayValue({BoxDouble(0.5), ArrayValue({Str("z")})})}),
         "[[],[0.5,[\"z\"]]]"},
        {"the bare storage prints like its wrapper", BoxLeaf(BareArray({BoxInt32(1), BoxInt32(2)})), "[1,2]"},
        {"holes read as undefined", BoxLeaf(holes), "[undefined,undefined,undefined]"},
        {"unprintable elements are left out",
         ArrayValue({BoxInt32(1), BoxSymbol(NewSymbolAtom(), "s"), BoxBigInt(BigIntValue{}), BoxInt32(2)}), "[1,2]"},
        {"a struct inside", ArrayValue({BoxObject(Struct({{"k", Str("v")}}))}), "[{\"k\":\"v\"}]"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(ConsoleText(c.value), c.text) << c.what;
}

TEST(ConsoleStringify, StructsWriteOwnEnumerablePropertiesInOrder) {
    VXObjectBase* o = Struct({{"b", BoxDouble(2)}, {"a", Str("x\"y")}, {"list", ArrayValue({BoxInt32(3)})}});
    // Three members must not show: this one for its attribute, "[[Internal]]" for its name, as it
    // is set like any ordinary member, and "sym" because its value has no text, which drops the
    // key too.
    o->PutPropertyByName("hidden", BoxInt32(9), kAttrHidden);
    o->SetPropertyByName("[[Internal]]", BoxInt32(9));
    o->SetPropertyByName("sym", BoxSymbol(NewSymbolAtom(), "s"));
    o->SetPropertyByName("nested", BoxObject(Struct({})));
    EXPECT_EQ(ConsoleText(BoxObject(o)), "{\"b\":2.0,\"a\":\"x\\\"y\",\"list\":[3],\"nested\":{}}");
}

TEST(ConsoleStringify, StructGettersRunAndPrototypesAreNotVisited) {
    VXObjectBase* prototype = Struct({{"inherited", BoxInt32(1)}});
    VXObjectBase* o = Struct({{"own", BoxInt32(2)}});
    // Were the prototype chain walked, "inherited" would appear in the text.
    o->SetPrototypeRaw(BoxObject(prototype));
    DefineAccessorProperty(o, InternAtom("computed"), ReturnSeven, nullptr, "computed", kAttrDefault);
    EXPECT_EQ(ConsoleText(BoxObject(o)), "{\"own\":2,\"computed\":7}");
}

TEST(ConsoleStringify, CallablesPrintTheirName) {
    CScriptRef* f = NewNativeFunction(ReturnSeven, 0, false, "my_function");
    // A method is a copy of the function bound to a self; it prints the same name.
    CScriptRef* method = CScriptRef::Clone(f);
    method->boundThis = BoxObject(NewEmptyObject());
    EXPECT_EQ(ConsoleText(BoxObject(f)), "my_function");
    EXPECT_EQ(ConsoleText(BoxObject(method)), "my_function");
    // The name is written without quotes even inside a container, which sets it apart from a
    // string of the same letters.
    EXPECT_EQ(ConsoleText(BoxObject(Struct({{"f", BoxObject(f)}, {"n", BoxInt32(1)}}))), "{\"f\":my_function,\"n\":1}");
    EXPECT_EQ(ConsoleText(ArrayValue({BoxObject(method), BoxObject(f)})), "[my_function,my_function]");
}

TEST(ConsoleStringify, Cycles) {
    VXObjectBase* self = NewEmptyObject();
    // The marker takes the place of the repeated value alone, so the key before it and the closing
    // brace are still written.
    self->SetPropertyByName("me", BoxObject(self));
    EXPECT_EQ(ConsoleText(BoxObject(self)), "{\"me\":Warning: recursive struct found}");

    VXArray* loop = VXArray::Create(0);
    // The element is the wrapper, while the second check below starts from the storage. If the two
    // counted as different containers, that check would print one level more, "[[Warning:
    // recursive array found]]".
    loop->Push(BoxObject(loop->GetWrapper()));
    EXPECT_EQ(ConsoleText(BoxObject(loop->GetWrapper())), "[Warning: recursive array found]");
    // The bare storage and its wrapper are one container.
    EXPECT_EQ(ConsoleText(BoxLeaf(loop)), "[Warning: recursive array found]");

    // A longer cycle is cut where it comes back, and the path goes on with the next value.
    VXObjectBase* a = NewEmptyObject();
    // b refers to a while a is still empty; the members a gets below are seen through that
    // reference.
    VXObjectBase* b = Struct({{"back", BoxObject(a)}, {"after", BoxInt32(1)}});
    a->SetPropertyByName("b", BoxObject(b));
    a->SetPropertyByName("list", ArrayValue({BoxObject(a), BoxObject(b)}));
    // Inside b, "back" leads to a, which is still being printed, so it is cut and "after" follows.
    // Once b is finished it is off the path, so the list prints it in full again, while a is cut
    // again.
    EXPECT_EQ(ConsoleText(BoxObject(a)),
              "{\"b\":{\"back\":Warning: recursive struct found,\"after\":1},"
              "\"list\":[Warning: recursive struct found,{\"back\":Warning: recursive struct found,\"after\":1}]}");
}

// Arrays and structs nested `depth` levels deep, alternating: [{"a":[{"a":...}]}], 7 innermost.
twval NestedStructsAndArrays(int depth) {
    // Wraps from the inside out in a loop, so building needs no deep recursion. Even rounds add a
    // struct and odd rounds an array: depth 2 gives [{"a":7}]. An even depth therefore has an
    // array outermost, which the prefix check below relies on.
    twval v = BoxInt32(7);
    for (int i = 0; i < depth; i++)
        v = i % 2 == 0 ? BoxObject(Struct({{"a", v}})) : ArrayValue({v});
    return v;
}

TEST(ConsoleStringify, DeepNestingStopsAtAMarkerInsteadOfOverflowingTheStack) {
    // A sane depth prints in full.
    std::string whole = ConsoleText(NestedStructsAndArrays(250));
    EXPECT_EQ(whole.find("Warning"), std::string::npos);
    EXPECT_NE(whole.find("{\"a\":7}"), std::string::npos);
    for (int depth : {20000, 50000}) {
        std::string text = ConsoleText(NestedStructsAndArrays(depth));
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(text.rfind("[{\"a\":[{\"a\":", 0), 0u) << depth;
        const size_t marker = text.find("Warning: nesting too deep");
        // Fatal, because the next search starts at marker + 1, which would wrap to 0 if nothing
        // was found.
        ASSERT_NE(marker, std::string::npos) << depth;
        // One marker means that printing does not resume deeper after the cut. The missing 7, the
        // only digit in the value, shows that the innermost level was not reached.
        EXPECT_EQ(text.find("Warning", marker + 1), std::string::npos) << depth;
        EXPECT_EQ(text.find('7'), std::string::npos) << depth;
    }
}

TEST(ConsoleStringify, SharedContainersWithoutACyclePrintEveryTime) {
    VXObjectBase* shared = Struct({{"v", BoxInt32(1)}});
    twval list = ArrayValue({BoxInt32(2)});
    // Both containers occur twice side by side but never inside themselves. Remembering every
    // container seen, rather than those on the current path, would wrongly mark the second ones.
    EXPECT_EQ(ConsoleText(ArrayValue({BoxObject(shared), BoxObject(shared), list, list})),
              "[{\"v\":1},{\"v\":1},[2],[2]]");
}

TEST(ConsoleStringify, NativeObjectsPrintThroughTheirWrapper) {
    auto* native = new PlainNative();
    // The member is set on the wrapper, so finding it in both texts shows that boxing the native
    // object itself leads to the same wrapper.
    native->GetWrapper()->SetPropertyByName("id", BoxInt32(4));
    EXPECT_EQ(ConsoleText(BoxLeaf(native)), "{\"id\":4}");
    EXPECT_EQ(ConsoleText(BoxObject(native->GetWrapper())), "{\"id\":4}");
}

TEST(ConsoleStringify, DataStructuresPrintTheirMarker) {
    // The marker belongs to the type id and must be registered before the first print. MarkedList
    // is otherwise built like PlainNative, so without it the "contents" member set below would be
    // printed.
    RegisterConsoleReferenceMarker(MarkedList::StaticTypeId(), "@ref ds_list");
    auto* list = new MarkedList();
    list->GetWrapper()->SetPropertyByName("contents", BoxInt32(1));
    EXPECT_EQ(ConsoleText(BoxLeaf(list)), "@ref ds_list");
    EXPECT_EQ(ConsoleText(ArrayValue({BoxObject(list->GetWrapper()), BoxLeaf(list)})), "[@ref ds_list,@ref ds_list]");
    EXPECT_EQ(ConsoleText(BoxObject(Struct({{"l", BoxLeaf(list)}}))), "{\"l\":@ref ds_list}");
}

TEST(ConsoleStringify, ReturnsANewScriptString) {
    VXString* s = Kel_Console_stringify(ArrayValue({BoxDouble(1), Str("a")}));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->View(), "[1.0,\"a\"]");
}

}  // namespace
