/*
 * Exercises the language-level operations on ordinary objects (get, set, delete, define, prototype
 * changes and key listing) and the property descriptors they exchange. Tests place properties with
 * chosen attribute bytes through PutOwnProperty or DefineAccessor, run an operation, and then read
 * raw storage to see what really changed, since a result of true does not always mean that a value
 * was stored. Native functions stand in for script getters and setters and report through globals.
 * The last group checks how descriptors are built, read from objects, turned back into objects and
 * compared by value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Thrown.h"
#include "twvm/Accessor.h"
#include "twvm/Atoms.h"
#include "twvm/Descriptor.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Leaves.h"
#include "twvm/Ordinary.h"

using namespace tw;
using tw::test::Raised;

namespace {

uint32_t A(const char* name) { return InternAtom(name); }

// Ignores its receiver, so reading 42 means only that the getter ran, whichever object it was
// found on.
twval Get42(twval, twval, int32_t, twval*) { return BoxInt32(42); }
// RecordSet leaves the receiver and the value here. They start as kUnset, so a setter that never
// ran cannot pass for one that did.
twval gSetterThis = kUnset;
twval gSetterValue = kUnset;
twval RecordSet(twval self, twval, int32_t, twval* argv) {
    gSetterThis = self;
    gSetterValue = argv[0];
    return kUndefined;
}
// Each call makes a new function object, so tests that compare identity keep the pointer instead
// of calling this twice.
CScriptRef* Fn(NativeFunction f) { return NewNativeFunction(f, 0, false, "f"); }

// Defines an accessor property with the given attribute byte.
void DefineAccessor(VXObjectBase* o, const char* name, CScriptRef* getter, CScriptRef* setter, uint8_t attributes) {
    // An accessor occupies a normal slot as a boxed leaf and has an attribute byte like a data
    // property. Either function may be null.
    o->PutOwnProperty(A(name), BoxLeaf(new VXAccessor(getter, setter)), attributes);
}

// Uses the listing operation rather than raw storage, so properties that the operation hides are
// missing from the result.
std::vector<std::string> Keys(VXObjectBase* o) {
    std::vector<twval> keys;
    o->OpOwnPropertyKeys(keys);
    std::vector<std::string> names;
    for (const twval& k : keys) names.push_back(ValueCString(k));
    return names;
}

TEST(OrdinaryGet, AbsentAndAccessors) {
    VXObjectBase* o = VXObjectBase::Create();
    // The language-level read turns a missing property into kUndefined, where the raw read would
    // give kUnset.
    EXPECT_EQ(o->OpGet(A("nothing")), kUndefined);
    DefineAccessor(o, "g", Fn(Get42), nullptr, kAttrDefault);
    DefineAccessor(o, "s", nullptr, Fn(RecordSet), kAttrDefault);
    EXPECT_EQ(o->OpGet(A("g")), BoxInt32(42));
    EXPECT_EQ(o->OpGet(A("s")), kUndefined);  // no getter
    VXObjectBase* child = VXObjectBase::Create();
    child->SetPrototypeRaw(BoxObject(o));
    EXPECT_EQ(child->OpGet(A("g")), BoxInt32(42));  // through the chain
}

// One cache serves all three reads. It has to stay empty after the first two, so the last check
// proves that only the own data property filled it. "own" was stored first and therefore has slot
// 0.
TEST(OrdinaryGet, CacheIsFilledOnlyForOwnDataProperties) {
    VXObjectBase* proto = VXObjectBase::Create();
    proto->SetPropertyByName("inherited", BoxInt32(1));
    VXObjectBase* o = VXObjectBase::Create();
    o->SetPrototypeRaw(BoxObject(proto));
    o->SetPropertyByName("own", BoxInt32(2));
    DefineAccessor(o, "acc", Fn(Get42), nullptr, kAttrDefault);
    PropertySlotCache cache;
    o->OpGetWithCache(A("inherited"), &cache);
    EXPECT_EQ(cache.shape, nullptr);
    o->OpGetWithCache(A("acc"), &cache);
    EXPECT_EQ(cache.shape, nullptr);  // an accessor slot must always take the slow path
    o->OpGetWithCache(A("own"), &cache);
    EXPECT_EQ(cache.shape, o->shape);
    EXPECT_EQ(cache.slot, 0);
}

// The attribute byte alone would let this property pass for data. The read has to recognise the
// accessor record in the slot, or the boxed record itself would leak out as the value, and the
// cache would keep serving it.
TEST(OrdinaryGet, AccessorRecordWithoutFunctionsIsNeverReadAsData) {
    VXObjectBase* o = VXObjectBase::Create();
    DefineAccessor(o, "empty", nullptr, nullptr, kAttrDefault);  // writable-present bit set
    EXPECT_EQ(o->OpGet(A("empty")), kUndefined);
    PropertySlotCache cache;
    o->OpGetWithCache(A("empty"), &cache);
    EXPECT_EQ(cache.shape, nullptr);
}

TEST(OrdinarySet, NonWritableOwnAndInherited) {
    VXObjectBase* proto = VXObjectBase::Create();
    // The presence bits are set without the bits they describe, which means explicitly not
    // enumerable, not configurable and not writable.
    proto->PutOwnProperty(A("ro"), BoxInt32(1),
                          kAttrEnumerablePresent | kAttrConfigurablePresent | kAttrWritablePresent);
    VXObjectBase* o = VXObjectBase::Create();
    o->SetPrototypeRaw(BoxObject(proto));
    // An inherited non-writable data property is shadowed by a new own property.
    EXPECT_TRUE(o->OpSet(A("ro"), BoxInt32(5)));
    EXPECT_EQ(o->GetPropertyByName("ro"), BoxInt32(5));
    EXPECT_EQ(proto->GetPropertyByName("ro"), BoxInt32(1));
    // An own non-writable one refuses and changes nothing.
    EXPECT_FALSE(proto->OpSet(A("ro"), BoxInt32(6)));
    EXPECT_EQ(proto->GetPropertyByName("ro"), BoxInt32(1));
}

TEST(OrdinarySet, SettersAndGetterOnlyAccessors) {
    VXObjectBase* proto = VXObjectBase::Create();
    DefineAccessor(proto, "s", nullptr, Fn(RecordSet), kAttrDefault);
    VXObjectBase* o = VXObjectBase::Create();
    o->SetPrototypeRaw(BoxObject(proto));
    // The setter is found on the prototype but runs with o as its receiver, and the store creates
    // no own property on o.
    EXPECT_TRUE(o->OpSet(A("s"), BoxInt32(3)));
    EXPECT_EQ(gSetterThis, BoxObject(o));
    EXPECT_EQ(gSetterValue, BoxInt32(3));
    EXPECT_FALSE(o->HasOwnPropertyByName("s"));

    // A configurable getter-only accessor becomes a data property.
    VXObjectBase* c = VXObjectBase::Create();
    DefineAccessor(c, "g", Fn(Get42), nullptr, kAttrDefault);
    EXPECT_TRUE(c->OpSet(A("g"), BoxInt32(8)));
    EXPECT_EQ(c->GetPropertyByName("g"), BoxInt32(8));
    // A non-configurable one stays as it is.
    VXObjectBase* n = VXObjectBase::Create();
    DefineAccessor(n, "g", Fn(Get42), nullptr,
                   kAttrEnumerable | kAttrEnumerablePresent | kAttrConfigurablePresent | kAttrWritablePresent);
    // The set reports true although the getter still answers 42, so the result cannot be used to
    // tell whether the value was stored.
    EXPECT_TRUE(n->OpSet(A("g"), BoxInt32(8)));
    EXPECT_EQ(n->OpGet(A("g")), BoxInt32(42));
}

TEST(OrdinarySet, AfterPreventExtensionsExistingValuesStay) {
    VXObjectBase* o = VXObjectBase::Create();
    o->SetPropertyByName("w", BoxInt32(1));
    o->OpPreventExtensions();
    // The raw store refuses changes on a non-extensible object and the set does not report it: the
    // result is true and the value stays 1.
    EXPECT_TRUE(o->OpSet(A("w"), BoxInt32(2)));
    EXPECT_EQ(o->GetPropertyByName("w"), BoxInt32(1));
    o->OpSet(A("fresh"), BoxInt32(3));
    EXPECT_FALSE(o->HasOwnPropertyByName("fresh"));
    // Unlike the set above, this call does report the refusal.
    EXPECT_FALSE(JS_CreateDataProperty(o, A("fresh"), BoxInt32(3)));
}

// Delete answers with a boxed kTrue or kFalse rather than a bool. The answer also depends on the
// prototype: a non-configurable "fixed" there gives kFalse although o has no such property. Only
// own properties are ever removed.
TEST(OrdinaryDelete, InheritedAndNonConfigurable) {
    VXObjectBase* proto = VXObjectBase::Create();
    proto->PutOwnProperty(A("fixed"), BoxInt32(1), kAttrLocked);
    proto->PutOwnProperty(A("loose"), BoxInt32(2), kAttrDefault);
    VXObjectBase* o = VXObjectBase::Create();
    o->SetPrototypeRaw(BoxObject(proto));
    EXPECT_EQ(o->OpDelete(A("fixed")), kFalse);
    EXPECT_EQ(o->OpDelete(A("loose")), kTrue);
    EXPECT_TRUE(proto->HasOwnPropertyByName("loose"));  // only inherited: nothing changes
    EXPECT_EQ(o->OpDelete(A("absent")), kTrue);
    o->SetPropertyByName("mine", BoxInt32(3));
    EXPECT_EQ(o->OpDelete(A("mine")), kTrue);
    EXPECT_FALSE(o->HasOwnPropertyByName("mine"));
}

TEST(OrdinaryPrototype, NullAndCycles) {
    VXObjectBase* a = VXObjectBase::Create();
    VXObjectBase* b = VXObjectBase::Create();
    EXPECT_TRUE(a->OpSetPrototypeOf(kNull));
    EXPECT_EQ(a->OpGetPrototypeOf(), kNull);
    // No prototype is stored as kUnset, and OpGetPrototypeOf translates it to kNull. Code that
    // reads the field directly must expect kUnset.
    EXPECT_EQ(a->prototype, kUnset);
    // With b pointing to a, giving a the prototype b would make the chain a, b, a and lookups
    // would never end. The refusal leaves the existing link from b to a in place.
    EXPECT_TRUE(b->OpSetPrototypeOf(BoxObject(a)));
    EXPECT_FALSE(a->OpSetPrototypeOf(BoxObject(b)));  // would close a cycle
    EXPECT_FALSE(a->OpSetPrototypeOf(BoxObject(a)));
    EXPECT_EQ(b->OpGetPrototypeOf(), BoxObject(a));
    // A non-extensible object still accepts the prototype it already has, because nothing changes.
    // Any other, including kNull, is refused.
    b->OpPreventExtensions();
    EXPECT_TRUE(b->OpSetPrototypeOf(BoxObject(a)));  // the same prototype: fine
    EXPECT_FALSE(b->OpSetPrototypeOf(kNull));
}

TEST(OrdinaryHasProperty, OwnAndInherited) {
    VXObjectBase* proto = VXObjectBase::Create();
    proto->SetPropertyByName("p", BoxInt32(1));
    VXObjectBase* o = VXObjectBase::Create();
    o->SetPrototypeRaw(BoxObject(proto));
    EXPECT_TRUE(o->OpHasProperty(A("p")));
    EXPECT_FALSE(o->OpHasProperty(A("q")));
}

TEST(OrdinaryDefine, NonConfigurableNonWritable) {
    VXObjectBase* o = VXObjectBase::Create();
    // Enumerable, but neither writable nor configurable: those two have only their presence bits.
    uint8_t frozen = kAttrEnumerable | kAttrEnumerablePresent | kAttrConfigurablePresent | kAttrWritablePresent;
    o->PutOwnProperty(A("k"), BoxInt32(1), frozen);
    // The presence bit without its value bit asks for writable to be false, which it already is.
    // The kUndefined counts as no value given, so the stored 1 must survive.
    PropertyDescriptor onlyWritableFalse{kUndefined, kAttrWritablePresent, kDescResolved, 0};
    EXPECT_TRUE(JS_DefineOwnProperty(o, A("k"), onlyWritableFalse));
    EXPECT_EQ(o->GetPropertyByName("k"), BoxInt32(1));
    EXPECT_FALSE(JS_DefineOwnProperty(o, A("k"), PropertyDescriptor::Data(BoxInt32(2), 0)));
    // Restating the current value is allowed even on a locked property. The double 1.0 and the
    // stored integer 1 are the same value, while the 2 above is a real change.
    EXPECT_TRUE(JS_DefineOwnProperty(o, A("k"), PropertyDescriptor::Data(BoxDouble(1.0), 0)));  // SameValue
    // A non-configurable property can neither become configurable again nor change its enumerable
    // flag, so this definition and the next one are refused.
    PropertyDescriptor makeConfigurable{kUndefined, kAttrConfigurable | kAttrConfigurablePresent, kDescResolved, 0};
    EXPECT_FALSE(JS_DefineOwnProperty(o, A("k"), makeConfigurable));
    PropertyDescriptor hide{kUndefined, kAttrEnumerablePresent, kDescResolved, 0};
    EXPECT_FALSE(JS_DefineOwnProperty(o, A("k"), hide));
}

TEST(OrdinaryDefine, SetterOnlyRedefinitionKeepsTheGetter) {
    VXObjectBase* o = VXObjectBase::Create();
    CScriptRef* getter = Fn(Get42);
    CScriptRef* setter = Fn(RecordSet);
    DefineAccessor(o, "a", getter, nullptr, kAttrDefault);
    // No value, no flags and no getter are given, so the definition may touch only the setter. The
    // getter must be carried over by pointer, not replaced by kUndefined.
    PropertyDescriptor d =
        NewAccessorDescriptor(kUnset, false, false, false, false, false, false, kUndefined, BoxObject(setter));
    EXPECT_TRUE(JS_DefineOwnProperty(o, A("a"), d));
    auto* accessor = DescriptorAccessor(o->GetPropertyByName("a"));
    ASSERT_NE(accessor, nullptr);
    EXPECT_EQ(accessor->Getter(), getter);
    EXPECT_EQ(accessor->Setter(), setter);
}

TEST(OrdinaryDefine, ChangingEnumerableMovesTheKeyToTheEnd) {
    VXObjectBase* o = VXObjectBase::Create();
    for (const char* name : {"a", "b", "c"}) o->SetPropertyByName(name, BoxInt32(1));
    // Both descriptors mention only enumerable, so the other attributes stay. The first definition
    // changes the byte and moves "a" behind "c". The second restores the original byte but not the
    // original place.
    PropertyDescriptor notEnumerable{kUndefined, kAttrEnumerablePresent, kDescResolved, 0};
    PropertyDescriptor enumerable{kUndefined, kAttrEnumerable | kAttrEnumerablePresent, kDescResolved, 0};
    EXPECT_TRUE(JS_DefineOwnProperty(o, A("a"), notEnumerable));
    EXPECT_TRUE(JS_DefineOwnProperty(o, A("a"), enumerable));
    EXPECT_EQ(Keys(o), (std::vector<std::string>{"b", "c", "a"}));
}

TEST(OrdinaryDefine, NewPropertiesAndNonExtensibleObjects) {
    VXObjectBase* o = VXObjectBase::Create();
    // After the value come pairs of present and wanted, for enumerable, configurable and writable.
    // Here configurable is present but false, so only the other two end up on.
    PropertyDescriptor d =
        NewAccessorDescriptor(BoxInt32(3), true, true, true, false, true, true, kUndefined, kUndefined);
    EXPECT_TRUE(JS_DefineOwnProperty(o, A("v"), d));
    // Present but false is recorded as absent, and definition sets every presence bit.
    EXPECT_EQ(o->GetOwnPropertyRecord(A("v")).attributes, kAttrEnumerable | kAttrWritable | 0x70);
    o->OpPreventExtensions();
    // The same descriptor that was accepted for "v" now fails, because "w" would be a new property
    // on a non-extensible object.
    EXPECT_FALSE(JS_DefineOwnProperty(o, A("w"), d));
}

// Three properties are left out for different reasons: the double-bracketed name, an attribute
// byte below 16, and the 0x08 bit. What remains keeps the order of storing: "b", "2", then the
// symbol, which is listed by its atom name.
TEST(OwnPropertyKeys, HidesInternalAndUnlistedProperties) {
    VXObjectBase* o = VXObjectBase::Create();
    o->SetPropertyByName("b", BoxInt32(1));
    o->SetPropertyByName("[[Internal]]", BoxInt32(2));
    o->PutOwnProperty(A("registered"), BoxInt32(3), kAttrRegistration);  // byte below 16
    o->PutOwnProperty(A("bit3"), BoxInt32(4), kAttrDefault | 0x08);
    o->SetPropertyByName("2", BoxInt32(5));  // integer-like names keep their place
    uint32_t sym = NewSymbolAtom();
    o->SetPropertyByAtom(sym, BoxInt32(6));
    std::vector<std::string> keys = Keys(o);
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0], "b");
    EXPECT_EQ(keys[1], "2");
    EXPECT_EQ(keys[2], AtomName(sym));
}

// ---- descriptors ----

TEST(Descriptor, ResolveFromStorage) {
    VXObjectBase* o = VXObjectBase::Create();
    o->SetPropertyByName("d", BoxInt32(1));
    DefineAccessor(o, "none", nullptr, nullptr, kAttrDefault);
    PropertyDescriptor data = o->GetOwnPropertyRecord(A("d"));
    EXPECT_TRUE(JS_IsDataDescriptor(data));
    EXPECT_FALSE(JS_IsAccessorDescriptor(data));
    // An accessor with neither function resolves to a descriptor that is neither data nor
    // accessor, so it counts as generic.
    PropertyDescriptor empty = o->GetOwnPropertyRecord(A("none"));
    EXPECT_TRUE(JS_IsGenericDescriptor(empty));
    // Absent is a state of its own. Every kind test answers false, so a caller must not take "not
    // data and not accessor" to mean generic.
    PropertyDescriptor absent = PropertyDescriptor::Absent();
    EXPECT_FALSE(JS_IsDataDescriptor(absent));
    EXPECT_FALSE(JS_IsGenericDescriptor(absent));
    EXPECT_FALSE(absent.HasGetter());
}

TEST(Descriptor, NewAccessorDescriptorRules) {
    EXPECT_EQ(Raised([] {
                  NewAccessorDescriptor(BoxInt32(1), false, false, false, false, false, false, BoxObject(Fn(Get42)),
                                        kUndefined);
              }),
              "NoMessage");
    // For the value, kUnset means not given, while for the two functions kUndefined does. That is
    // why HasValue and HasSetter are both false here.
    PropertyDescriptor d =
        NewAccessorDescriptor(kUnset, true, false, true, true, false, false, BoxObject(Fn(Get42)), kUndefined);
    EXPECT_EQ(d.attributes, kAttrConfigurable | kAttrConfigurablePresent);  // enumerable present but false: absent
    EXPECT_TRUE(d.HasGetter());
    EXPECT_FALSE(d.HasSetter());
    EXPECT_FALSE(d.HasValue());
}

VXObjectBase* DescriptorObject(std::initializer_list<std::pair<const char*, twval>> fields) {
    VXObjectBase* o = VXObjectBase::Create();
    for (const auto& [name, value] : fields) o->SetPropertyByName(name, value);
    return o;
}

// Three inputs are refused: a getter beside a value, a getter that is not callable, and an
// argument that is not an object. An empty object is valid and gives a generic descriptor.
TEST(Descriptor, ToPropertyDescriptor) {
    twval f = BoxObject(Fn(Get42));
    EXPECT_EQ(Raised([&] {
                  JS_ToPropertyDescriptor(BoxObject(DescriptorObject({{"get", f}, {"value", BoxInt32(1)}})));
              }),
              "NoMessage");
    EXPECT_EQ(Raised([] {
                  JS_ToPropertyDescriptor(BoxObject(DescriptorObject({{"get", BoxInt32(5)}})));
              }),
              "NoMessage");
    EXPECT_EQ(Raised([] { JS_ToPropertyDescriptor(BoxInt32(1)); }), "expected object");

    PropertyDescriptor generic = JS_ToPropertyDescriptor(BoxObject(DescriptorObject({})));
    EXPECT_TRUE(JS_IsGenericDescriptor(generic));
    PropertyDescriptor e = JS_ToPropertyDescriptor(BoxObject(DescriptorObject({{"enumerable", BoxInt32(0)}})));
    // The 0 is converted to false, but the field was there, so the presence bit is kept. This
    // differs from NewAccessorDescriptor, which records present but false as absent.
    EXPECT_EQ(e.attributes, kAttrEnumerablePresent);
    // An undefined setter is accepted, unlike the number 5 as a getter, but it does not count as
    // having a setter.
    PropertyDescriptor g = JS_ToPropertyDescriptor(BoxObject(DescriptorObject({{"get", f}, {"set", kUndefined}})));
    EXPECT_TRUE(g.HasGetter());
    EXPECT_FALSE(g.HasSetter());
}

std::string gReadOrder;
// Serves as the getter of all six fields and tells them apart by the name of the function being
// called, such as "get value". It returns kUndefined, so each field is present but holds no useful
// value.
twval ReadMark(twval, twval callee, int32_t, twval*) {
    gReadOrder += ValueCString(ValueToFunction(callee)->GetPropertyByName("name"));
    gReadOrder += ",";
    return kUndefined;
}

TEST(Descriptor, FieldsAreReadInOrder) {
    VXObjectBase* o = VXObjectBase::Create();
    // The fields are stored in exactly the reverse of the expected reading order, so a reader that
    // merely walked the object's properties would fail the check.
    for (const char* field : {"set", "get", "writable", "configurable", "enumerable", "value"})
        o->PutOwnProperty(A(field), NewAccessorValue(ReadMark, nullptr, field, false), kAttrDefault);
    gReadOrder.clear();
    // "get" and "set" beside "value" and "writable" is refused, but only after every field was read.
    EXPECT_EQ(Raised([&] { JS_ToPropertyDescriptor(BoxObject(o)); }), "NoMessage");
    EXPECT_EQ(gReadOrder, "get value,get enumerable,get configurable,get writable,get get,get set,");
}

TEST(Descriptor, FromPropertyDescriptorOfAGetterOnlyAccessor) {
    CScriptRef* getter = Fn(Get42);
    PropertyDescriptor d =
        NewAccessorDescriptor(kUnset, true, true, true, true, false, false, BoxObject(getter), kUndefined);
    VXObjectBase* o = ValueToObjectOrNull(JS_FromPropertyDescriptor(d));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->GetPropertyByName("get"), BoxObject(getter));
    // The missing setter still becomes an own field holding undefined, while "value" and
    // "writable" are not created at all. An accessor therefore always shows both functions.
    EXPECT_EQ(o->GetPropertyByName("set"), kUndefined);
    EXPECT_EQ(o->GetPropertyByName("enumerable"), kTrue);
    EXPECT_EQ(o->GetPropertyByName("configurable"), kTrue);
    EXPECT_FALSE(o->HasOwnPropertyByName("value"));
    EXPECT_FALSE(o->HasOwnPropertyByName("writable"));
    EXPECT_EQ(JS_FromPropertyDescriptor(PropertyDescriptor::Absent()), kUndefined);
}

TEST(Descriptor, SameValue) {
    VXObjectBase* a = VXObjectBase::Create();
    VXObjectBase* b = VXObjectBase::Create();
    int x = 0;
    // The last argument of JS_SameValue picks the rule: 0 for SameValue, 1 for SameValueZero. They
    // differ only for zeros of opposite sign, so same and sameZero disagree in just those rows.
    struct Case {
        twval x, y;
        bool same, sameZero;
    };
    // Numbers compare by value across their boxed kinds, and NaN equals itself. The large integer
    // row guards against converting to double: (1 << 60) + 1 needs 61 bits, a double holds 53, and
    // rounding would make the two equal. Strings compare by text, objects by identity, and symbols
    // by number whatever their description. A raw pointer does not equal even itself.
    const Case cases[] = {
        {BoxDouble(std::nan("")), BoxDouble(std::nan("")), true, true},
        {BoxDouble(0.0), BoxDouble(-0.0), false, true},
        {BoxDouble(1.0), BoxInt32(1), true, true},
        {BoxInt32(1), BoxDouble(1.0), true, true},
        {BoxDouble(-1.0), BoxInt32(-1), true, true},
        {BoxInt32(0), BoxDouble(-0.0), false, true},
        {BoxInt64(1ll << 60), BoxInt64(1ll << 60), true, true},
        {BoxInt64((1ll << 60) + 1), BoxDouble(1152921504606846976.0), false, false},  // no rounding
        {BoxCString("abc"), BoxCString("abc"), true, true},
        {BoxCString("abc"), BoxCString("abd"), false, false},
        {BoxObject(a), BoxObject(a), true, true},
        {BoxObject(a), BoxObject(b), false, false},
        {kUndefined, kUndefined, true, true},
        {kNull, kUndefined, false, false},
        {kTrue, kTrue, true, true},
        {BoxPtr(&x), BoxPtr(&x), false, false},
        {BoxBigInt(BigIntValue{{5}, 1}), BoxBigInt(BigIntValue{{5}, 1}), true, true},
        {BoxBigInt(BigIntValue{{5}, 1}), BoxBigInt(BigIntValue{{5}, 0}), false, false},
        {BoxSymbol(3, "a"), BoxSymbol(3, "b"), true, true},
        {BoxDouble(1.0), BoxCString("1"), false, false},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        // The row index is printed on failure, counted from 0 in the table above.
        EXPECT_EQ(JS_SameValue(cases[i].x, cases[i].y, 0), cases[i].same) << i;
        EXPECT_EQ(JS_SameValue(cases[i].x, cases[i].y, 1), cases[i].sameZero) << i;
    }
}

}  // namespace
