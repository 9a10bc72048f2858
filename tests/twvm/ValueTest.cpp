/*
 * Checks the 64-bit value word: its top 16 bits hold a tag, or it is a plain double, and the rest
 * carries an integer, a pointer or a small constant. Values go in through the Box functions and
 * are read back by kind, by type name, by unboxing or by downcast, often with the raw bits
 * compared so that the layout itself is pinned. Later tests turn words into ValueRecord pairs of
 * payload and kind and back, where the encoding of some kinds changes. The tests keep no fixture
 * between them; objects made with new are deleted at the end of the test that made them, after the
 * last word pointing at them has been used.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "Thrown.h"
#include "twvm/Errors.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/OwnedData.h"
#include "twvm/Value.h"

using namespace tw;

namespace {

// Copies the bytes instead of converting the number, so a NaN's sign and payload bits reach the
// code under test as written in the tables.
double DoubleFromBits(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Together with OtherThing this gives two sibling types under OwnedData, so a downcast can be seen
// to accept the exact type and the base while refusing the sibling.
class NativeThing : public TaggedInherit<NativeThing, OwnedData> {
public:
    static constexpr const char* kTypeName = "NativeThing";
    void TraceChildren() override {}
};

class OtherThing : public TaggedInherit<OtherThing, OwnedData> {
public:
    static constexpr const char* kTypeName = "OtherThing";
    void TraceChildren() override {}
};

TEST(Value, SpecialWordsAndBoxing) {
    EXPECT_EQ(kUnset.bits, 0x7ffe000000000001ull);
    EXPECT_EQ(kNull.bits, 0x7ffe000000000002ull);
    EXPECT_EQ(kUndefined.bits, 0x7ffe000000000003ull);
    EXPECT_EQ(kFalse.bits, 0x7ffe800000000000ull);
    EXPECT_EQ(kTrue.bits, 0x7ffe800000000001ull);
    // The payload is zero-extended: -1 fills only the low 32 bits, and bits 32 to 47 stay clear.
    // Sign extension would run into the tag.
    EXPECT_EQ(BoxInt32(-1).bits, 0x7ffb0000ffffffffull);
    EXPECT_EQ(ValueInt32(BoxInt32(-123456)), -123456);
    EXPECT_EQ(BoxBool(true), kTrue);
    int x = 0;
    twval p = BoxPtr(&x);
    EXPECT_EQ(p.Tag(), 0x7ffau);
    EXPECT_EQ(ValuePointer(p), &x);
    EXPECT_EQ(ValueDouble(BoxDouble(-2.5)), -2.5);
}

TEST(Value, NaNIsCanonicalised) {
    struct Case {
        uint64_t in, out;
    };
    // Tagged words occupy bit patterns that are NaNs when seen as doubles, so a NaN must lose its
    // payload before it is stored. Only the sign survives: 0xfffd00000000beef becomes
    // 0xfff8000000000000.
    const Case cases[] = {
        {0x7ff8000000000000ull, 0x7ff8000000000000ull},
        {0x7ff9123456789abcull, 0x7ff8000000000000ull},  // would read as an object tag
        {0x7ffe000000000003ull, 0x7ff8000000000000ull},  // would read as undefined
        {0x7ff0000000000001ull, 0x7ff8000000000000ull},  // signalling NaNs stay NaNs, not infinities
        {0xfff0000000000001ull, 0xfff8000000000000ull},
        {0x7ff4000000000000ull, 0x7ff8000000000000ull},
        {0xfffd00000000beefull, 0xfff8000000000000ull},
    };
    for (const Case& c : cases) {
        twval v = BoxDouble(DoubleFromBits(c.in));
        EXPECT_EQ(v.bits, c.out) << std::hex << c.in;
        EXPECT_EQ(ValueKind(v), kKindNumber);
    }
    // Infinity has the same all-ones exponent as a NaN but a zero mantissa, so it must pass
    // through unchanged.
    EXPECT_EQ(BoxDouble(std::numeric_limits<double>::infinity()).bits, 0x7ff0000000000000ull);
}

TEST(Value, KindsAndTypeNames) {
    NativeThing* native = new NativeThing;
    VXObjectBase* object = new VXObjectBase;
    struct Case {
        twval v;
        uint8_t kind;
        const char* name;
    };
    // Names are coarser than kinds: unset, big integers, symbols and the unused tag all read
    // "unknown", and a handle shares both kind and name with a boxed int64. Code that must tell
    // these apart cannot go by the name.
    const Case cases[] = {
        {BoxDouble(1.5), kKindNumber, "number"},
        {BoxDouble(-7.0), kKindNumber, "number"},
        {twval{0x7ffe000000000004ull}, kKindNumber, "number"},  // a 0x7ffe word that is not special
        {BoxCString("hi"), kKindString, "string"},
        {BoxObject(object), kKindObject, "Object"},
        {BoxInt32(3), kKindInt32, "int32"},
        {kUndefined, kKindUndefined, "undefined"},
        {BoxPtr(object), kKindPtr, "ptr"},
        {BoxInt64(1ll << 40), kKindInt64, "int64"},
        {BoxHandle(5, 20), kKindInt64, "int64"},
        {kNull, kKindNull, "null"},
        {kTrue, kKindBool, "bool"},
        {kFalse, kKindBool, "bool"},
        {kUnset, kKindUnset, "unknown"},
        {BoxBigInt(BigIntValue{}), kKindBigInt, "unknown"},
        {BoxSymbol(1, "s"), kKindSymbol, "unknown"},
        {BoxLeaf(native), kKindNativeClass, "native_class"},
        {twval{0x7fff000000000000ull}, kKindNone, "unknown"},  // never produced by the VM
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ValueKind(c.v), c.kind) << std::hex << c.v.bits;
        EXPECT_STREQ(ValueTypeName(c.v), c.name) << std::hex << c.v.bits;
    }
    delete native;
    delete object;
}

TEST(Value, NullPointerUnderObjectOrLeafTagIsNoObject) {
    // Shifting the tag by 48 leaves a zero payload, which makes a word that claims to be an object
    // yet points nowhere. The checks below must reject it before reading a type through the
    // pointer.
    twval nullObject{kTagObject << 48};
    twval nullLeaf{kTagLeaf << 48};
    EXPECT_EQ(ValueToObjectOrNull(nullObject), nullptr);
    EXPECT_EQ(ValueToLeafOrNull(nullLeaf), nullptr);
    EXPECT_FALSE(ValueIsString(nullLeaf));
    EXPECT_FALSE(ValueIsNativeLeaf(nullLeaf));
    EXPECT_FALSE(ValueIsOfType(nullObject, VXObjectBase::StaticTypeId()));
    EXPECT_EQ(ValueToTypeOrNull(nullLeaf, GCLeaf::StaticTypeId()), nullptr);
    EXPECT_STREQ(ValueCString(nullLeaf), "");
}

TEST(Value, LeavesBoxAndUnbox) {
    // This magnitude needs more than the 48 bits below the tag, so the round trip shows that no
    // high bits are cut off.
    twval i = BoxInt64(-(1ll << 50));
    EXPECT_EQ(UnboxInt64(i), -(1ll << 50));
    BigIntValue big;
    big.limbs = {5, 7};
    big.sign = 0;
    twval b = BoxBigInt(big);
    big.limbs[0] = 9;  // the box holds its own copy
    EXPECT_EQ(UnboxBigInt(b).limbs, (std::vector<int32_t>{5, 7}));
    EXPECT_EQ(UnboxBigInt(b).sign, 0);
    EXPECT_EQ(ValueSymbolAtom(BoxSymbol(42, nullptr)), 42u);
    EXPECT_STREQ(ValueCString(BoxCString("abc")), "abc");
    // A value that is not a string yields empty text and not a null pointer, so callers can use
    // the result directly.
    EXPECT_STREQ(ValueCString(BoxDouble(1)), "");
    EXPECT_EQ(UnsetToUndefined(kUnset), kUndefined);
    EXPECT_EQ(UnsetToUndefined(kNull), kNull);
}

// Small integers share one box each for the whole process, found through blocks of the range made
// on first use; the rows sit at the range's ends and on both sides of block edges.
TEST(Value, SharedInt64BoxesAreOnePerValueInsideTheirRange) {
    // The inner rows lie on multiples of 512 from the low end: -32768 + 512 = -32256 starts a new
    // stretch, and so does 512, which is 65 * 512 above -32768.
    for (int64_t v : {int64_t{-32768}, int64_t{-32767}, int64_t{-32257}, int64_t{-32256}, int64_t{-1}, int64_t{0},
                      int64_t{511}, int64_t{512}, int64_t{65024}, int64_t{65535}}) {
        const twval a = BoxInt64Shared(v);
        // Comparing bits compares box addresses; comparing the unboxed numbers would also pass
        // with two separate boxes.
        EXPECT_EQ(a.bits, BoxInt64Shared(v).bits) << v;
        EXPECT_EQ(UnboxInt64(a), v);
    }
    EXPECT_NE(BoxInt64Shared(-32257).bits, BoxInt64Shared(-32256).bits);
    EXPECT_NE(BoxInt64Shared(511).bits, BoxInt64Shared(512).bits);
    // Outside the range every box is a new one.
    for (int64_t v : {int64_t{-32769}, int64_t{65536}, std::numeric_limits<int64_t>::min(),
                      std::numeric_limits<int64_t>::max()}) {
        const twval a = BoxInt64Shared(v);
        EXPECT_NE(a.bits, BoxInt64Shared(v).bits) << v;
        EXPECT_EQ(UnboxInt64(a), v);
    }
}

TEST(Value, StringsShareTheEmptyLeafAndKeepZeroBytes) {
    // These compare pointers, so each route to an empty string must return the one shared leaf,
    // including a null input and a zero length with a non-null source.
    EXPECT_EQ(VXString::FromCString(""), VXString::Empty());
    EXPECT_EQ(VXString::FromCString(nullptr), VXString::Empty());
    EXPECT_EQ(VXString::FromBytes("x", 0), VXString::Empty());
    EXPECT_EQ(VXString::FromStdString(std::string()), VXString::Empty());
    const char bytes[] = {'a', '\0', 'b'};
    VXString* s = VXString::FromBytes(bytes, 3);
    EXPECT_EQ(s->Length(), 3u);
    EXPECT_EQ(std::memcmp(s->Text(), bytes, 3), 0);
    // The array has no terminator after 'b'. Reading it as a C string ends at the zero in the
    // middle, hence length 1 against 3 above.
    EXPECT_EQ(VXString::FromCString(bytes)->Length(), 1u);
    std::string owned = "taken";
    VXString* t = VXString::FromStdString(std::move(owned));
    EXPECT_STREQ(t->Text(), "taken");
    EXPECT_EQ(s->flags & kFlagNothingToTrace, kFlagNothingToTrace);
}

TEST(Value, SymbolDescriptions) {
    // Both descriptions read as empty text, so noDescription alone separates a symbol made without
    // a description from one described by "".
    VXSymbolBox* none = NewSymbolBox(1, nullptr);
    VXSymbolBox* empty = NewSymbolBox(2, "");
    EXPECT_EQ(none->description, "");
    EXPECT_EQ(empty->description, "");
    EXPECT_EQ(none->noDescription, 1);
    EXPECT_EQ(empty->noDescription, 0);
}

TEST(Value, DowncastFollowsTheNativeSlot) {
    NativeThing* native = new NativeThing;
    VXObjectBase* wrapper = new VXObjectBase;
    wrapper->nativeSlot = BoxLeaf(native);
    twval v = BoxObject(wrapper);
    EXPECT_EQ(ValueAs<NativeThing>(v), native);  // the native object, not the script object
    EXPECT_EQ(ValueAs<OwnedData>(v), native);
    EXPECT_EQ(ValueAs<OtherThing>(v), nullptr);
    EXPECT_TRUE(ValueIsOfType(v, NativeThing::StaticTypeId()));
    EXPECT_STREQ(ValueTypeName(v), "NativeThing");

    // An untraced pointer in the slot designates a tagged object too.
    wrapper->nativeSlot = BoxPtr(static_cast<TaggedBase*>(native));
    EXPECT_EQ(ValueAs<NativeThing>(v), native);

    // A slot without a pointer: the script object's own type decides.
    wrapper->nativeSlot = kUndefined;
    EXPECT_EQ(ValueAs<VXObjectBase>(v), wrapper);
    EXPECT_EQ(ValueAs<NativeThing>(v), nullptr);

    // Leaves downcast by their own type.
    EXPECT_EQ(ValueAs<NativeThing>(BoxLeaf(native)), native);
    EXPECT_EQ(ValueAs<OwnedData>(BoxCString("s")), nullptr);
    EXPECT_EQ(ValueAs<NativeThing>(BoxDouble(1)), nullptr);
    delete wrapper;
    delete native;
}

TEST(Value, ExpectRaisesPlainErrors) {
    try {
        ExpectObject(BoxDouble(3), "expected object");
        // Reached only when nothing was thrown; without it a call that wrongly succeeds would let
        // the test pass.
        FAIL();
    } catch (const ScriptException& e) {
        EXPECT_EQ(tw::test::ThrownText(e.value), "expected object");
    }
    try {
        ExpectString(BoxInt32(1), "expected string");
        FAIL();
    } catch (const ScriptException& e) {
        EXPECT_EQ(tw::test::ThrownText(e.value), "expected string");
    }
    twval s = BoxCString("ok");
    // On success the leaf already inside the value comes back, not a copy, and the message goes
    // unused.
    EXPECT_EQ(ExpectString(s, "x"), ValueToStringLeaf(s));
}

TEST(Value, HandlesCheckTheirTypeByte) {
    twval h = BoxHandle(0x1234, TWTaggedId::StaticTypeId());
    EXPECT_EQ(h.bits >> 48, 0x7ffcu);
    EXPECT_EQ(HandleIndex(h, TWTaggedId::StaticTypeId()), 0x1234);
    EXPECT_EQ(HandleIndex(h, TaggedId::StaticTypeId()), 0x1234);  // a subtype is accepted
    // -1 reports a mismatch, both for a handle of an unrelated type and for a word that is no
    // handle at all, as in the next check.
    EXPECT_EQ(HandleIndex(h, TaggedGC::StaticTypeId()), -1);
    EXPECT_EQ(HandleIndex(BoxInt32(1), TWTaggedId::StaticTypeId()), -1);
}

TEST(Value, ToRecord) {
    VXObjectBase* object = new VXObjectBase;
    twval str = BoxCString("abc");
    struct Case {
        twval v;
        uint32_t kind;
        uint64_t payload;
    };
    double one = 1.0;
    uint64_t oneBits;
    std::memcpy(&oneBits, &one, sizeof one);
    // Payloads do not simply repeat the word's low bits. True travels as the bits of the double
    // 1.0, not as integer 1, and -2 travels as 0xfffffffe with the upper half clear.
    const Case cases[] = {
        {BoxDouble(2.0), kKindNumber, BoxDouble(2.0).bits},
        {BoxInt32(-2), kKindInt32, 0xfffffffeull},
        {str, kKindNativeClass, reinterpret_cast<uintptr_t>(ValuePointer(str))},  // strings travel as leaves
        {BoxObject(object), kKindObject, reinterpret_cast<uintptr_t>(object)},
        {kNull, kKindNull, 0},
        {kUndefined, kKindUndefined, 0},
        {kTrue, kKindBool, oneBits},
        {kFalse, kKindBool, 0},
        {kUnset, kKindUnset, 0},
        {BoxHandle(3, 20), kKindInt64, BoxHandle(3, 20).Payload()},
    };
    for (const Case& c : cases) {
        ValueRecord r = ValueToRecord(c.v);
        EXPECT_EQ(r.kind, c.kind) << std::hex << c.v.bits;
        EXPECT_EQ(r.payload, c.payload) << std::hex << c.v.bits;
    }
    // Native data travels as its script wrapper.
    NativeThing* native = new NativeThing;
    // The wrapper link is what the conversion follows: the record must carry the script object's
    // address and kind, not those of the native leaf.
    native->wrapper = object;
    ValueRecord r = ValueToRecord(BoxLeaf(native));
    EXPECT_EQ(r.kind, kKindObject);
    EXPECT_EQ(r.payload, reinterpret_cast<uintptr_t>(object));
    delete native;
    delete object;
}

TEST(Value, FromRecord) {
    VXObjectBase* object = new VXObjectBase;
    double half = 0.5;
    uint64_t halfBits;
    std::memcpy(&halfBits, &half, sizeof half);
    // A boolean payload is the bits of a double, and 0.5 counts as true. Truncating it to an
    // integer first would give 0 and so false.
    EXPECT_EQ(ValueFromRecord({halfBits, kKindBool}), kTrue);
    EXPECT_EQ(ValueFromRecord({0, kKindBool}), kFalse);
    // A zero pointer depends on the kind: an object becomes null, while a string becomes the
    // shared empty leaf.
    EXPECT_EQ(ValueFromRecord({0, kKindObject}), kNull);
    EXPECT_EQ(ValueToStringLeaf(ValueFromRecord({0, kKindString})), VXString::Empty());
    // Numbers from a record pass through the same NaN clean-up as boxing, otherwise a payload
    // could arrive looking like a tagged word.
    EXPECT_EQ(ValueFromRecord({0x7ff4000000000001ull, kKindNumber}).bits, 0x7ff8000000000000ull);
    EXPECT_EQ(ValueInt32(ValueFromRecord({0xffffffffull, kKindInt32})), -1);
    EXPECT_EQ(UnboxInt64(ValueFromRecord({0x8000000000000000ull, kKindInt64})), INT64_MIN);
    // This kind covers both script objects and leaves, so it cannot choose the tag by itself: an
    // object's address gives an object word, and the string leaf below gives back its original
    // word.
    EXPECT_EQ(ValueFromRecord({reinterpret_cast<uintptr_t>(object), kKindNativeClass}), BoxObject(object));
    twval s = BoxCString("leaf");
    EXPECT_EQ(ValueFromRecord({reinterpret_cast<uintptr_t>(ValuePointer(s)), kKindNativeClass}), s);
    EXPECT_EQ(ValueFromRecord({0, kKindUndefined}), kUndefined);
    // A kind that matches nothing known gives unset and does not throw.
    EXPECT_EQ(ValueFromRecord({0, 0x2a}), kUnset);
    EXPECT_EQ(ValueFromRecord({0, 0x100 | kKindNull}), kNull);  // only the low byte is read
    delete object;
}

}  // namespace
