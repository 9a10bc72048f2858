// The computed-member instructions: o[k] and o[k] = v over arrays (dense and sparse, holes,
// positions past the end), strings, plain objects with their prototypes and accessors, and the
// objects that refuse stores; a missing element never raises. Every read row runs through the
// instruction (whose fast paths serve the common cases in place) and through the routine alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Assembler.h"
#include "Thrown.h"
#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Descriptor.h"
#include "twvm/ElementAccess.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/HandleScope.h"
#include "twvm/Heap.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Ordinary.h"
#include "twvm/Registration.h"
#include "twvm/ThreadContext.h"

using namespace tw;
using tw::test::Assembler;
using tw::test::Raised;

namespace {

twval CallRef(CScriptRef* f, std::vector<twval> args) {
    // The vector is taken by value, so the argument array belongs to this call and stays in place
    // until it returns.
    return InvokeFunction(kUndefined, BoxObject(f), static_cast<int32_t>(args.size()), args.data());
}

// read(o, k) = o[k]
CScriptRef* Reader() {
    // Built once and rooted for the rest of the run, because the collector does not learn of a
    // plain C++ static by itself. The tests share the one function, so its single read instruction
    // meets arrays, strings and objects in turn.
    static CScriptRef* f = [] {
        Assembler a(6);
        a.Aw(kOpLoadArg, 3, 0).Aw(kOpLoadArg, 4, 1).Abc(kOpGetElement, 5, 3, 4).Return(5);
        CScriptRef* fn = a.Function("read", 2);
        GCAddRoot(fn);
        return fn;
    }();
    return f;
}

// write(o, k, v): o[k] = v
CScriptRef* Writer() {
    static CScriptRef* f = [] {
        Assembler a(6);
        // The value register comes first, then the object and the key. The function returns
        // undefined, so tests judge a store by reading it back.
        a.Aw(kOpLoadArg, 3, 0).Aw(kOpLoadArg, 4, 1).Aw(kOpLoadArg, 5, 2).Abc(kOpSetElement, 5, 3, 4);
        a.Abc(kOpReturnUndefined);
        CScriptRef* fn = a.Function("write", 3);
        GCAddRoot(fn);
        return fn;
    }();
    return f;
}

twval Str(const char* s) { return BoxCString(s); }
twval Num(double d) { return BoxDouble(d); }

// The value as a test names it: "undefined", a number's "%g", or a string's text.
std::string Text(const twval& v) {
    if (v == kUndefined) return "undefined";
    // `%g` keeps six significant digits, enough for the small whole numbers read here.
    if (ValueIsDouble(v)) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", ValueDouble(v));
        return text;
    }
    if (ValueIsString(v)) return ValueCString(v);
    // No row expects this text, so a value of another kind fails the comparison.
    return "<other>";
}

twval DoubledN(twval self, twval, int32_t, twval*) {
    // Reads `n` from the receiver. The prototype that carries this getter has no `n`, so 42 from
    // an `n` of 21 proves that it ran on the object the read started from.
    VXObjectBase* o = ValueToObjectOrNull(self);
    return o ? Num(ValueDouble(o->GetPropertyByName("n")) * 2) : kUndefined;
}

twval RememberSeen(twval self, twval, int32_t argc, twval* argv) {
    // Leaves the stored value on the receiver under another name, so a test can tell that the
    // setter ran and for which object.
    if (VXObjectBase* o = ValueToObjectOrNull(self)) o->SetPropertyByName("seen", argc > 0 ? argv[0] : kUndefined);
    return kUndefined;
}

void DefineAccessor(VXObjectBase* o, const char* name, NativeFunction getter, NativeFunction setter) {
    // A null native leaves its half of the accessor undefined, which is how the tests make
    // properties with just a getter or just a setter.
    const twval get = getter ? BoxObject(NewNativeFunction(getter, 0, false, name)) : kUndefined;
    const twval set = setter ? BoxObject(NewNativeFunction(setter, 1, false, name)) : kUndefined;
    JS_DefineOwnProperty(o, InternAtom(name),
                         NewAccessorDescriptor(kUnset, true, true, true, true, false, false, get, set));
}

// One read and the text expected from it; `what` names the row in a failure message.
struct ReadCase {
    const char* what;
    twval object;
    twval key;
    const char* expected;
};

TEST(ElementAccess, ReadsOfEveryKindOfObjectAndKey) {
    // [1, <hole>, 3], and a sparse array with elements at 4999 and 5000.
    VXArray* dense = VXArray::Create(0);
    dense->Set(0, Num(1));
    dense->Set(2, Num(3));
    // Makes position 1 a real hole, whatever the store at 2 left there; the length stays 3.
    dense->DeleteElement(1);
    VXArray* sparse = VXArray::Create(0);
    // Storing at 5000 into an empty array leaves a wide gap, which is what makes it take the
    // sparse form.
    sparse->Set(5000, Str("far"));
    sparse->Set(4999, Str("near"));
    // Without this the sparse rows could pass while reading dense storage.
    ASSERT_TRUE(sparse->IsSparse());

    VXObjectBase* base = OrdinaryObjectCreate();
    base->SetPropertyByName("inherited", Str("from the base"));
    DefineAccessor(base, "doubled", DoubledN, nullptr);
    base->SetPropertyByName("8", Str("eight from the base"));
    // A getter under a numeric name, so that a number key has to find it through the prototype as
    // well.
    DefineAccessor(base, "9", DoubledN, nullptr);
    VXObjectBase* object = OrdinaryObjectCreate();
    object->SetPrototypeRaw(BoxObject(base));
    object->SetPropertyByName("own", Str("own value"));
    object->SetPropertyByName("n", Num(21));
    object->SetPropertyByName("7", Str("seven"));
    object->SetPropertyByName("1.5", Str("one and a half"));
    // The target for the -0 key, whose property name is `0`.
    object->SetPropertyByName("0", Str("zero"));
    // Number keys whose atoms would share a place in a table of 256 kept by value.
    object->SetPropertyByName("5", Str("five"));
    // The keys differ by 256. The last rows read 5, then 261, then 5 again, so a table that went
    // by place alone would return the other key's property.
    object->SetPropertyByName("261", Str("two hundred sixty-one"));

    const twval a = BoxLeaf(dense), s = BoxLeaf(sparse), o = BoxObject(object);
    // Positions count UTF-16 units, not bytes: `o` is at 4 although the letter before the two `l`s
    // takes two bytes, and the emoji fills 6 and 7.
    const twval text = Str("h\xc3\xa9llo \xf0\x9f\x98\x80");  // "héllo 😀": 8 UTF-16 units
    // The arrays and the object are held by C++ locals alone, so they are rooted while the rows
    // run scripts that may allocate.
    GCAddRoot(dense);
    GCAddRoot(sparse);
    GCAddRoot(object);
    // 4294967294 is the largest array index. 1e12, -1 and NaN are no indexes at all, so they name
    // properties that the array does not have.
    const ReadCase cases[] = {
        {"array element", a, Num(0), "1"},
        {"array hole", a, Num(1), "undefined"},
        {"array last", a, Num(2), "3"},
        {"array past the end", a, Num(3), "undefined"},
        {"array far past the end", a, Num(4294967294.0), "undefined"},
        {"array past the index range", a, Num(1e12), "undefined"},
        {"array negative", a, Num(-1), "undefined"},
        {"array -0", a, Num(-0.0), "1"},
        {"array NaN", a, Num(NAN), "undefined"},
        {"array int32 key", a, BoxInt32(2), "3"},
        {"array key as text", a, Str("2"), "3"},
        {"array length", a, Str("length"), "3"},
        {"sparse far", s, Num(5000), "far"},
        {"sparse near", s, Num(4999), "near"},
        {"sparse hole", s, Num(100), "undefined"},
        {"sparse past the end", s, Num(5001), "undefined"},
        {"string first", text, Num(0), "h"},
        {"string two-byte", text, Num(1), "\xc3\xa9"},
        {"string past the end", text, Num(8), "undefined"},
        {"string negative", text, Num(-1), "undefined"},
        {"string fraction", text, Num(0.5), "undefined"},
        {"string position as text", text, Str("4"), "o"},
        {"string length", text, Str("length"), "8"},
        {"own", o, Str("own"), "own value"},
        {"inherited", o, Str("inherited"), "from the base"},
        {"getter on the prototype sees the receiver", o, Str("doubled"), "42"},
        {"missing", o, Str("absent"), "undefined"},
        {"number key names its text", o, Num(7), "seven"},
        {"fraction key names its text", o, Num(1.5), "one and a half"},
        {"int32 key names its text", o, BoxInt32(7), "seven"},
        {"-0 key names 0", o, Num(-0.0), "zero"},
        {"number key inherited", o, Num(8), "eight from the base"},
        {"number key reaches a getter on the prototype", o, Num(9), "42"},
        {"number key missing", o, Num(10), "undefined"},
        {"number key", o, Num(5), "five"},
        {"number key 256 further on", o, Num(261), "two hundred sixty-one"},
        {"number key again", o, BoxInt32(5), "five"},
    };
    for (const ReadCase& c : cases) {
        EXPECT_EQ(Text(CallRef(Reader(), {c.object, c.key})), c.expected) << c.what << " (instruction)";
        EXPECT_EQ(Text(DoGetElement(c.object, c.key)), c.expected) << c.what << " (routine)";
    }
    // A surrogate pair reads as its two halves.
    const twval high = CallRef(Reader(), {text, Num(6)}), low = CallRef(Reader(), {text, Num(7)});
    // The emoji is U+1F600, the pair D83D DE00. Each half on its own is encoded in three bytes: ED
    // A0 BD and ED B8 80.
    EXPECT_EQ(std::string(ValueCString(high)), "\xed\xa0\xbd");
    EXPECT_EQ(std::string(ValueCString(low)), "\xed\xb8\x80");
    // One-unit ASCII strings are shared, not made per read.
    EXPECT_EQ(CallRef(Reader(), {Str("abc"), Num(1)}), CallRef(Reader(), {Str("xbz"), Num(1)}));
    GCReleaseRoot(dense);
    GCReleaseRoot(sparse);
    GCReleaseRoot(object);
}

TEST(ElementAccess, WritesAndTheStoresObjectsRefuse) {
    VXArray* array = VXArray::Create(0);
    GCAddRoot(array);
    const twval a = BoxLeaf(array);
    CallRef(Writer(), {a, Num(0), Str("zero")});
    // Stores past the end, which raises the length from 1 to 4 and leaves 1 and 2 without a value.
    CallRef(Writer(), {a, Num(3), Str("three")});
    EXPECT_EQ(array->Length(), 4u);
    EXPECT_EQ(Text(CallRef(Reader(), {a, Num(2)})), "undefined") << "the positions passed over read undefined";
    CallRef(Writer(), {a, Str("1"), Str("one")});
    EXPECT_EQ(Text(CallRef(Reader(), {a, Num(1)})), "one") << "a key as text names its element";
    CallRef(Writer(), {a, Str("tag"), Str("named")});
    EXPECT_EQ(Text(CallRef(Reader(), {a, Str("tag")})), "named") << "other keys are properties of the array object";
    // Neither the text key `1`, which lies inside the array, nor the property `tag` changes the
    // length.
    EXPECT_EQ(array->Length(), 4u);

    // A non-extensible array keeps its elements' values writable but takes no new ones.
    array->GetWrapper()->OpPreventExtensions();
    CallRef(Writer(), {a, Num(0), Str("changed")});
    // If this store were taken the length would become 10, so the 4 checked below shows that it
    // was refused.
    CallRef(Writer(), {a, Num(9), Str("new")});
    EXPECT_EQ(Text(CallRef(Reader(), {a, Num(0)})), "changed");
    EXPECT_EQ(array->Length(), 4u);
    GCReleaseRoot(array);

    VXObjectBase* base = OrdinaryObjectCreate();
    // Setters without getters, one under a name and one under a number, placed on the prototype so
    // that a store has to look past the object itself.
    DefineAccessor(base, "stored", nullptr, RememberSeen);
    DefineAccessor(base, "4", nullptr, RememberSeen);
    VXObjectBase* object = OrdinaryObjectCreate();
    object->SetPrototypeRaw(BoxObject(base));
    // Both refuse stores, one for a text key and one for a number key.
    object->PutOwnProperty(InternAtom("fixed"), Str("kept"), kAttrConfigurableOnly | 0x01);
    object->PutOwnProperty(InternAtom("6"), Str("kept"), kAttrConfigurableOnly | 0x01);
    object->SetPropertyByName("open", Str("before"));
    GCAddRoot(object);
    const twval o = BoxObject(object);
    CallRef(Writer(), {o, Str("open"), Str("after")});
    CallRef(Writer(), {o, Str("fixed"), Str("changed")});
    CallRef(Writer(), {o, Str("stored"), Str("through the setter")});
    // Nothing on the object or its prototype is called `2`, so the store creates an own property
    // under the key's text.
    CallRef(Writer(), {o, Num(2), Str("two")});
    EXPECT_EQ(Text(CallRef(Reader(), {o, Str("open")})), "after");
    EXPECT_EQ(Text(CallRef(Reader(), {o, Str("fixed")})), "kept") << "a non-writable property refuses";
    EXPECT_EQ(Text(object->GetPropertyByName("seen")), "through the setter");
    EXPECT_FALSE(object->HasOwnPropertyByName("stored")) << "the setter ran instead of an own store";
    EXPECT_EQ(Text(object->GetPropertyByName("2")), "two");
    CallRef(Writer(), {o, Num(6), Str("changed")});
    EXPECT_EQ(Text(CallRef(Reader(), {o, Str("6")})), "kept") << "a non-writable property refuses a number key";
    // Stores a different text from the first setter call, so the change in `seen` proves that the
    // setter ran again.
    CallRef(Writer(), {o, BoxInt32(4), Str("through the setter by number")});
    EXPECT_EQ(Text(object->GetPropertyByName("seen")), "through the setter by number");
    EXPECT_FALSE(object->HasOwnPropertyByName("4"));

    // A non-extensible object refuses every store, to existing properties too.
    object->OpPreventExtensions();
    // Unlike the array above, whose existing elements could still be changed, the object keeps
    // `after` here.
    CallRef(Writer(), {o, Str("open"), Str("frozen out")});
    CallRef(Writer(), {o, Str("added"), Str("no")});
    EXPECT_EQ(Text(CallRef(Reader(), {o, Str("open")})), "after");
    EXPECT_FALSE(object->HasOwnPropertyByName("added"));
    GCReleaseRoot(object);
}

TEST(ElementAccess, NullAndUndefinedRaiseATypeError) {
    // Reads and writes alike must raise for both values; the missing-element rule that yields
    // undefined needs an object to look in.
    for (twval v : {kNull, kUndefined}) {
        EXPECT_EQ(Raised([&] { CallRef(Reader(), {v, Num(0)}); }), "cannot coerce undefined or null value into object");
        EXPECT_EQ(Raised([&] { CallRef(Writer(), {v, Str("k"), Num(1)}); }),
                  "cannot coerce undefined or null value into object");
    }
}

TEST(ElementAccess, PropertyKeysAreTheTextsOfTheirValues) {
    // Numbers take their JavaScript texts: -0 loses its sign, and 1e21 is the first power of ten
    // written with an exponent. An int32 and a double go through the same rule.
    const struct {
        twval key;
        const char* name;
    } cases[] = {
        {Num(12), "12"},     {Num(-0.0), "0"},        {Num(1.5), "1.5"},    {Num(-3), "-3"},
        {Num(1e21), "1e+21"}, {Num(NAN), "NaN"},       {BoxInt32(-7), "-7"}, {kTrue, "true"},
        {kNull, "null"},     {kUndefined, "undefined"}, {Str("x y"), "x y"},
    };
    for (const auto& c : cases) EXPECT_STREQ(AtomName(PropertyKeyAtom(c.key)), c.name) << c.name;
}


// An indexed accessor ("slots") whose natives keep one element per owner, in the owner's "held".
twval ElementAccessHeldGet(twval self, twval, int32_t, twval*) {
    // Uses self without a check, as the setter below does, so both must be called on objects.
    return ValueToObjectOrNull(self)->GetPropertyByName("held");
}
twval ElementAccessHeldSet(twval self, twval, int32_t argc, twval* argv) {
    // The value is taken from argv[1]; with fewer than two arguments undefined is stored.
    ValueToObjectOrNull(self)->SetPropertyByName("held", argc > 1 ? argv[1] : kUndefined);
    return kUndefined;
}

// o.slots[k] = v, then o.slots[k], compiled as a member read followed by an element instruction:
// the accessor acts on o, not on the instance whose code runs. Read bare from the global object
// (slots[k]) it acts on the running instance.
TEST(ElementAccess, IndexedAccessorsReadAsMembersActOnTheirObject) {
    static CScriptRef* const write = [] {  // write(o, k, v): o.slots[k] = v
        Assembler a(7);
        // The member goes to r6, and the store that follows sees just r6, the key and the value.
        // The member therefore has to carry its owner with it.
        a.Aw(kOpLoadArg, 3, 0).Aw(kOpLoadArg, 4, 1).Aw(kOpLoadArg, 5, 2).Prop(kOpGetProp, 6, 3, "slots");
        a.Abc(kOpSetElement, 5, 6, 4).Abc(kOpReturnUndefined);
        CScriptRef* fn = a.Function("write", 3);
        GCAddRoot(fn);
        return fn;
    }();
    static CScriptRef* const read = [] {  // read(o, k) = o.slots[k]
        Assembler a(6);
        // r5 holds the member first and then the element read from it.
        a.Aw(kOpLoadArg, 3, 0).Aw(kOpLoadArg, 4, 1).Prop(kOpGetProp, 5, 3, "slots").Abc(kOpGetElement, 5, 5, 4);
        CScriptRef* fn = a.Return(5).Function("read", 2);
        GCAddRoot(fn);
        return fn;
    }();
    static CScriptRef* const readIndex = [] {  // the older element instruction, whose owner operand is o
        Assembler a(6);
        a.Aw(kOpLoadArg, 3, 0).Aw(kOpLoadArg, 4, 1).Prop(kOpGetProp, 5, 3, "slots");
        // Passes the owner in r3 beside the member in r5, so this form has the object at hand in
        // the instruction itself.
        CScriptRef* fn = a.Index(kOpGetIndex, 5, 3, 5, 4).Return(5).Function("readIndex", 2);
        GCAddRoot(fn);
        return fn;
    }();

    // Keeps the objects made below alive until the test ends, across the full collection near its
    // end.
    HandleScope scope;
    VXObjectBase* prototype = NewEmptyObject();
    scope.HoldObject(prototype);
    // `bus` and `running` inherit the same accessor, so just the `held` property of each shows
    // which one a read or store acted on.
    DefineIndexedAccessorProperty(prototype, InternAtom("slots"), ElementAccessHeldGet, ElementAccessHeldSet, "slots", 0);
    VXObjectBase* bus = NewEmptyObject();
    scope.HoldObject(bus);
    bus->OpSetPrototypeOf(BoxObject(prototype));
    VXObjectBase* running = NewEmptyObject();
    scope.HoldObject(running);
    running->OpSetPrototypeOf(BoxObject(prototype));
    VXObjectBase* global = CurrentThread().globalObject;
    // The global object gets its own copy for the bare reads; it is deleted at the end so that
    // later tests do not find it.
    DefineIndexedAccessorProperty(global, InternAtom("slots"), ElementAccessHeldGet, ElementAccessHeldSet, "slots",
                                  kAttrDefault);
    const twval fx = Num(7);  // what is written and read through the member
    {
        // Makes `running` the current instance until this block closes.
        CurrentSelfScope self(BoxObject(running));
        // Twice each: the second run goes through the caches the first one filled.
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            // Both are reset on each turn, so the second run cannot pass on values left by the
            // first.
            bus->SetPropertyByName("held", kUndefined);
            running->SetPropertyByName("held", Num(1));
            // Stores 7 through `bus`; the 1 on `running` must survive, or the accessor acted on
            // the instance whose code runs.
            CallRef(write, {BoxObject(bus), Num(0), fx});
            EXPECT_EQ(bus->GetPropertyByName("held"), fx);
            EXPECT_EQ(running->GetPropertyByName("held"), Num(1)) << "the running instance is left alone";
            EXPECT_EQ(CallRef(read, {BoxObject(bus), Num(0)}), fx);
            EXPECT_EQ(CallRef(readIndex, {BoxObject(bus), Num(0)}), fx);

            // Bare, from the global object: the running instance's.
            CallRef(write, {BoxObject(global), Num(0), Num(2)});
            // Through the global object the same compiled code reaches `running`, which changes
            // from 1 to 2 while `bus` keeps its 7.
            EXPECT_EQ(running->GetPropertyByName("held"), Num(2));
            EXPECT_EQ(CallRef(read, {BoxObject(global), Num(0)}), Num(2));
            EXPECT_EQ(bus->GetPropertyByName("held"), fx);
        }
    }
    // Held past the read, the member keeps its object through a collection.
    static CScriptRef* const memberOf = [] {  // memberOf(o) = o.slots
        // Returns the member itself without reading an element, so it can be kept apart from the
        // instruction that made it.
        Assembler a(5);
        CScriptRef* fn = a.Aw(kOpLoadArg, 3, 0).Prop(kOpGetProp, 4, 3, "slots").Return(4).Function("memberOf", 1);
        GCAddRoot(fn);
        return fn;
    }();
    // Held by the scope, so the member is still there after the collection on the next line.
    const twval& member = scope.Hold(CallRef(memberOf, {BoxObject(bus)}));
    GCCollectFull();
    // Runs after the current-instance block has closed and through the shared reader, so 7 can
    // come only from the owner stored in the member.
    EXPECT_EQ(CallRef(Reader(), {member, Num(0)}), fx);
    global->OpDelete(InternAtom("slots"));
}

}  // namespace
