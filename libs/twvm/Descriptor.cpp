/*
 * Classifies property descriptors, builds them from separate fields or from a script object, turns
 * them back into objects, and compares two values for sameness. The builders fill three parts that
 * have to agree: the attribute bits, where each flag has a partner bit saying it was given; the
 * kind bits, saying which of value, getter and setter exist; and the value, which holds either
 * plain data or a boxed VXAccessor. The predicates put an absent descriptor in no class. The
 * comparison stands apart: it goes by value kind and leaves numeric pairs to one helper.
 */
#include "twvm/Descriptor.h"

#include <cmath>
#include <cstring>

#include "twvm/Accessor.h"
#include "twvm/Atoms.h"
#include "twvm/Conversions.h"
#include "twvm/Errors.h"
#include "twvm/HandleScope.h"
#include "twvm/Leaves.h"
#include "twvm/Ordinary.h"

namespace tw {

bool JS_IsAccessorDescriptor(PropertyDescriptor& d) { return !d.absent && (d.HasGetter() || d.HasSetter()); }

bool JS_IsDataDescriptor(PropertyDescriptor& d) {
    if (d.absent || JS_IsAccessorDescriptor(d)) return false;
    // A stored accessor record without functions is not data, whatever its attribute byte says.
    if (DescriptorAccessor(d.value)) return false;
    // Writable counts by its presence bit, so {writable: false} without a value is still a data
    // descriptor.
    return d.HasValue() || (d.attributes & kAttrWritablePresent);
}

bool JS_IsGenericDescriptor(PropertyDescriptor& d) {
    return !d.absent && !JS_IsDataDescriptor(d) && !JS_IsAccessorDescriptor(d);
}

PropertyDescriptor NewAccessorDescriptor(twval value, bool enumerablePresent, bool enumerable, bool configurablePresent,
                                         bool configurable, bool writablePresent, bool writable, twval getter,
                                         twval setter) {
    // A getter or setter that is not a function becomes null here without an error; if both do,
    // the data branch below is taken.
    CScriptRef* g = ValueToFunction(getter);
    CScriptRef* s = ValueToFunction(setter);
    PropertyDescriptor d;
    if (g || s) {
        // Being given is what conflicts with a function: writable raises even when false, and so
        // does a value of undefined, since only kUnset means no value.
        if (writablePresent || value != kUnset) RaiseScriptError(kTypeError, "NoMessage");
        d.value = BoxLeaf(new VXAccessor(g, s));
    } else {
        d.value = UnsetToUndefined(value);
    }
    // A field that is present but false is recorded as absent.
    if (enumerablePresent && enumerable) d.attributes |= kAttrEnumerable | kAttrEnumerablePresent;
    if (configurablePresent && configurable) d.attributes |= kAttrConfigurable | kAttrConfigurablePresent;
    if (writablePresent && writable) d.attributes |= kAttrWritable | kAttrWritablePresent;
    d.kind = kDescResolved;
    // Tests the parameter rather than d.value, which by now holds undefined for an unset value, or
    // the accessor record.
    if (value != kUnset) d.kind |= kDescHasValue;
    if (s) d.kind |= kDescHasSet;
    if (g) d.kind |= kDescHasGet;
    return d;
}

PropertyDescriptor JS_ToPropertyDescriptor(twval v, bool collecting) {
    VXObjectBase* o = ExpectObject(v, "expected object");
    struct Field {
        const char* name;
        bool present;
        twval& value;
    };
    // The object and the fields read so far are held while a later getter runs and collects.
    HandleScope handles;
    handles.HoldObject(o);
    twval values[6] = {kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined};
    // The whole array is held before the first read. Each Field refers to its element, so a
    // getter's result is covered as soon as it is stored.
    handles.HoldSpan(values, 6);
    Field fields[] = {{"value", false, values[0]},        {"enumerable", false, values[1]},
                      {"configurable", false, values[2]}, {"writable", false, values[3]},
                      {"get", false, values[4]},          {"set", false, values[5]}};
    for (Field& f : fields) {
        std::optional<uint32_t> atom = LookupAtom(f.name);
        if (!atom || !o->OpHasProperty(*atom)) continue;
        // Presence is noted apart from the value, so a property that holds undefined still counts
        // as given.
        f.present = true;
        f.value = GetCollecting(o, *atom, BoxObject(o), collecting);
    }
    const Field& value = fields[0];
    const Field& get = fields[4];
    const Field& set = fields[5];

    PropertyDescriptor d;
    const uint8_t bits[3][2] = {{kAttrEnumerable, kAttrEnumerablePresent},
                                {kAttrConfigurable, kAttrConfigurablePresent},
                                {kAttrWritable, kAttrWritablePresent}};
    for (int i = 0; i < 3; i++) {
        if (!fields[i + 1].present) continue;
        // Row i of bits belongs to fields[i + 1]. The presence bit is set for a false flag too:
        // {enumerable: false} gives kAttrEnumerablePresent alone, where NewAccessorDescriptor
        // would record neither bit.
        d.attributes |= bits[i][1];
        if (JS_ToBoolean(fields[i + 1].value)) d.attributes |= bits[i][0];
    }
    if (!get.present && !set.present) {
        d.value = value.present ? value.value : kUndefined;
        d.kind = kDescResolved | (value.present ? kDescHasValue : 0);
        return d;
    }
    if (value.present || fields[3].present) RaiseScriptError(kTypeError, "NoMessage");
    twval getter = get.present ? get.value : kUndefined;
    twval setter = set.present ? set.value : kUndefined;
    CScriptRef* g = ValueToFunction(getter);
    CScriptRef* s = ValueToFunction(setter);
    // An explicit undefined means no function; any other value that is not a function raises. So
    // {get: undefined} passes and gets a record with both sides null.
    if ((getter != kUndefined && !g) || (setter != kUndefined && !s)) RaiseScriptError(kTypeError, "NoMessage");
    d.value = BoxLeaf(new VXAccessor(g, s));
    d.kind = kDescResolved | (g ? kDescHasGet : 0) | (s ? kDescHasSet : 0);
    return d;
}

twval JS_FromPropertyDescriptor(PropertyDescriptor d) {
    if (d.absent) return kUndefined;
    VXObjectBase* o = NewEmptyObject();
    auto define = [o](const char* name, twval value) {
        JS_DefineOwnPropertyByName(o, name, PropertyDescriptor::Data(value, kAttrDefault));
    };
    // The kind bits must be settled before the tests below read them; d is a copy, so the caller's
    // descriptor keeps its state.
    d.ResolveKind();
    if (d.kind & kDescHasValue) {
        define("value", d.value);
        define("writable", BoxBool(d.attributes & kAttrWritable));
    }
    if (d.kind & (kDescHasGet | kDescHasSet)) {
        VXAccessor* accessor = DescriptorAccessor(d.value);
        if (!accessor) RaiseScriptError(kTypeError, "type error");
        define("get", accessor->Getter() ? BoxObject(accessor->Getter()) : kUndefined);
        define("set", accessor->Setter() ? BoxObject(accessor->Setter()) : kUndefined);
    }
    define("enumerable", BoxBool(d.attributes & kAttrEnumerable));
    define("configurable", BoxBool(d.attributes & kAttrConfigurable));
    return BoxObject(o);
}

bool JS_CreateDataProperty(VXObjectBase* o, uint32_t atom, twval value) {
    PropertyDescriptor d{value, kAttrDefault, static_cast<uint8_t>(kDescResolved | kDescHasValue), 0};
    // An unset value is defined as undefined without kDescHasValue, so the definition carries the
    // default attributes but no given value.
    if (value == kUnset) d = PropertyDescriptor{kUndefined, kAttrDefault, kDescResolved, 0};
    return JS_DefineOwnProperty(o, atom, d);
}

namespace {
bool IsNumberKind(uint8_t kind) { return kind == kKindNumber || kind == kKindInt32 || kind == kKindInt64; }

// An integer-kind value (int32, int64 leaf, or tagged-id handle read as its low 16 bits).
int64_t IntegerOf(const twval& v) { return ValueIsInt32(v) ? ValueInt32(v) : Int64KindValue(v); }

bool SameNumber(const twval& x, const twval& y, int zero) {
    bool xd = ValueKind(x) == kKindNumber, yd = ValueKind(y) == kKindNumber;
    if (!xd && !yd) return IntegerOf(x) == IntegerOf(y);
    if (xd && yd) {
        double a = ValueDouble(x), b = ValueDouble(y);
        // NaN is the one double unequal to itself, so two NaNs are the same and NaN against a
        // number is not.
        if (a != a) return b != b;
        if (a == 0.0 && b == 0.0 && !zero) return std::signbit(a) == std::signbit(b);
        return a == b;
    }
    // A double against an integer: compare exactly, without rounding the integer.
    double d = xd ? ValueDouble(x) : ValueDouble(y);
    int64_t i = xd ? IntegerOf(y) : IntegerOf(x);
    if (d != d) return false;
    // An integer zero counts as +0: against -0.0 it differs for SameValue and matches for
    // SameValueZero.
    if (d == 0.0 && i == 0) return zero || !std::signbit(d);
    // The cast below is undefined outside the int64 range. The upper bound is excluded because
    // 2^63 is a double but no int64.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return false;
    // The round trip rejects fractions: 2.5 becomes 2, then 2.0. Comparing as integers keeps 2^53
    // apart from 2^53 + 1, which would round to the same double.
    return static_cast<double>(static_cast<int64_t>(d)) == d && static_cast<int64_t>(d) == i;
}
}  // namespace

bool JS_SameValue(const twval& x, const twval& y, int zero) {
    uint8_t kx = ValueKind(x), ky = ValueKind(y);
    // Different kinds can match only when both are numeric, as int32 3 and double 3.0 do.
    if (kx != ky) return IsNumberKind(kx) && IsNumberKind(ky) && SameNumber(x, y, zero);
    switch (kx) {
        case kKindNumber:
        case kKindInt32:
        case kKindInt64: return SameNumber(x, y, zero);
        case kKindString: {
            const VXString* a = ValueToStringLeaf(x);
            const VXString* b = ValueToStringLeaf(y);
            return a->Length() == b->Length() && std::memcmp(a->Text(), b->Text(), a->Length()) == 0;
        }
        case kKindObject:
        case kKindNativeClass: return ValuePointer(x) == ValuePointer(y);
        case kKindBool: return x == y;
        case kKindUndefined:
        case kKindNull:
        case kKindUnset: return true;
        case kKindBigInt: return UnboxBigInt(x) == UnboxBigInt(y);
        case kKindSymbol: return ValueSymbolAtom(x) == ValueSymbolAtom(y);
        default: return false;  // raw pointers are never the same, not even two equal ones
    }
}

}  // namespace tw
