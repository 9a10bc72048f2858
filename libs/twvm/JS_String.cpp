/*
 * Gives UTF-8 strings the UTF-16 view that JavaScript indexes by, and builds the String object,
 * its iterator and the constructor on top of it. A String object starts with just its text in
 * "[[StringData]]"; "length" and index lookups are worked out from that text until a define on
 * such a key, a key listing or preventExtensions calls Materialize, which stores them as real
 * properties and keeps the unit array in utf16. Units become text again through Utf16ToUtf8.
 * StringInit publishes the prototypes and the wrapping hook in gIntrinsics, where object creation
 * and iteration look them up, so it has to run before those are used.
 */
#include "twvm/JS_String.h"

#include <base/MemoryManager.h>
#include <base/Utf8.h>

#include <string>
#include <utility>
#include <vector>

#include "twvm/Atoms.h"
#include "twvm/Conversions.h"
#include "twvm/EsLibrary.h"
#include "twvm/ElementAccess.h"
#include "twvm/EsErrors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/HeldValues.h"
#include "twvm/Calls.h"
#include "twvm/StringBuilder.h"
#include "twvm/Intrinsics.h"
#include "twvm/Iteration.h"
#include "twvm/Leaves.h"
#include "twvm/Ordinary.h"
#include "twvm/Property.h"
#include "twvm/Registration.h"
#include "twvm/ThreadContext.h"
#include "twvm/ValueText.h"

namespace tw {

namespace {

constexpr const char* kStringData = "[[StringData]]";
constexpr uint8_t kAttrIndex = 0x71;   // enumerable; not writable, not configurable
constexpr uint8_t kAttrUtf16 = 0x88;

// Encodes one unit sequence position: a surrogate pair becomes one code point, anything else
// (a lone surrogate included) stands for itself. Returns the number of units consumed.
int32_t DecodeUnits(const uint16_t* u, int32_t remaining, uint32_t* codePoint) {
    const uint32_t first = u[0];
    // The remaining count is tested before u[1] is read, so a high surrogate in the last position
    // never reads past the range. For D83D DE00 the sum is 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600.
    if (first >= 0xD800 && first <= 0xDBFF && remaining > 1 && u[1] >= 0xDC00 && u[1] <= 0xDFFF) {
        *codePoint = 0x10000 + ((first - 0xD800) << 10) + (u[1] - 0xDC00u);
        return 2;
    }
    *codePoint = first;
    return 1;
}

}  // namespace

// ---- UTF-16 data ----

C_UTF16String::C_UTF16String(const char* text) {
    // The text is walked twice: once to size the array, once to fill it. The clamp keeps count
    // within int32_t, and the fill loop stops at count even if text is left.
    const int64_t n = Utf16Length(text);
    count = static_cast<int32_t>(n < INT32_MAX ? n : INT32_MAX);
    // The extra element is the closing 0 unit. The loop below does not write it, so it depends on
    // the memory arriving zeroed.
    units = static_cast<uint16_t*>(TW_ALLOC_ARRAY(static_cast<size_t>(count) + 1, sizeof(uint16_t), 1, true));
    int32_t i = 0;
    for (const char* p = text; i < count;) {
        const uint32_t cp = Utf8DecodeNext(p);
        if (cp == 0) break;
        if (cp < 0x10000) {
            units[i++] = static_cast<uint16_t>(cp);
        } else {
            // Splits a code point above 0xFFFF into two surrogates. U+1F600 minus 0x10000 is
            // 0xF600; its upper bits 0x3D give D83D, and the low ten bits 0x200 give DE00. The low
            // half can mask cp directly because 0x10000 has no bits there.
            units[i++] = static_cast<uint16_t>(((cp - 0x10000) >> 10) | 0xD800);
            // With a clamped count the high half may land in the last slot, so the low half is
            // written only if there is room for it.
            if (i < count) units[i++] = static_cast<uint16_t>((cp & 0x3FF) | 0xDC00);
        }
    }
}

C_UTF16String::~C_UTF16String() { TW_FREE(units); }

twval C_UTF16String::SubstringToUtf8(int32_t from, int32_t n) const {
    if (n <= 0 || from < 0 || from >= count) return BoxLeaf(VXString::Empty());
    // Written as a subtraction so that from + n cannot overflow. With count 5, from 3 and n 10, n
    // becomes 2.
    if (n > count - from) n = count - from;
    return Utf16ToUtf8(units + from, n, false);
}

int64_t Utf16Length(const char* text) {
    int64_t n = 0;
    for (const char* p = text;;) {
        const uint32_t cp = Utf8DecodeNext(p);
        if (cp == 0) return n;
        n += cp < 0x10000 ? 1 : 2;
    }
}

// Walks from the start on each call, so the cost grows with n; a loop over all units is better
// served by C_UTF16String. In "a", U+1F600, "b" the indexes 0 to 3 give 'a', D83D, DE00 and 'b',
// and index 4 gives 0.
uint16_t Utf16UnitAt(const char* text, int64_t n) {
    if (n < 0) return 0;
    int64_t position = 0;
    for (const char* p = text;;) {
        const uint32_t cp = Utf8DecodeNext(p);
        if (cp == 0) return 0;
        if (cp < 0x10000) {
            if (position == n) return static_cast<uint16_t>(cp);
            position++;
        } else {
            if (position == n) return static_cast<uint16_t>(((cp - 0x10000) >> 10) | 0xD800);
            if (position + 1 == n) return static_cast<uint16_t>((cp & 0x3FF) | 0xDC00);
            position += 2;
        }
    }
}

// A leaf knows its byte length, so its units are counted to its end: a unit 0 inside it (from
// String.fromCharCode(0), say) is a unit like any other.
int64_t Utf16Length(const VXString* s) {
    // In plain ASCII each byte is one unit, so the byte length is the answer without decoding.
    if (s->IsPlainAscii()) return static_cast<int64_t>(s->Length());
    int64_t n = 0;
    const char* const end = s->Text() + s->Length();
    for (const char* p = s->Text(); p < end;) n += Utf8DecodeNext(p) < 0x10000 ? 1 : 2;
    return n;
}

uint16_t Utf16UnitAt(const VXString* s, int64_t n) {
    if (s->IsPlainAscii())
        return n >= 0 && n < static_cast<int64_t>(s->Length()) ? static_cast<uint8_t>(s->Text()[n]) : 0;
    if (n < 0) return 0;
    int64_t position = 0;
    const char* const end = s->Text() + s->Length();
    // Stops at the leaf's end instead of at code point 0, so here a returned 0 can be a real unit
    // as well as "out of range"; callers that must tell them apart compare n with Utf16Length
    // first.
    for (const char* p = s->Text(); p < end;) {
        const uint32_t cp = Utf8DecodeNext(p);
        if (cp < 0x10000) {
            if (position == n) return static_cast<uint16_t>(cp);
            position++;
        } else {
            if (position == n) return static_cast<uint16_t>(((cp - 0x10000) >> 10) | 0xD800);
            if (position + 1 == n) return static_cast<uint16_t>((cp & 0x3FF) | 0xDC00);
            position += 2;
        }
    }
    return 0;
}

twval Utf16ToUtf8(const uint16_t* units, int32_t count, bool keepZeros) {
    std::string out;
    // Three bytes per unit is enough for the worst case: a single unit takes at most three bytes,
    // and a surrogate pair takes four for its two units.
    out.reserve(static_cast<size_t>(count) * 3);
    for (int32_t i = 0; i < count;) {
        uint32_t cp;
        // Passing count - i keeps pairing inside the given range. A call with count 1 on half of a
        // pair therefore encodes that half alone, which is how index properties expose single
        // surrogates.
        i += DecodeUnits(units + i, count - i, &cp);
        if (cp == 0 && !keepZeros) break;
        char bytes[4];
        char* end = bytes;
        Utf8EncodeNext(end, cp);
        out.append(bytes, static_cast<size_t>(end - bytes));
    }
    return BoxLeaf(VXString::FromStdString(std::move(out)));
}

// ---- white space and trimming ----

bool JS_IsWhiteSpace(uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
           cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

// Trims in one pass. Leading space is skipped while out is still empty, and lastNonSpaceEnd
// remembers where to cut the tail. For "  a b " with flags 3, out grows to "a b " (4 bytes),
// lastNonSpaceEnd is 3, and the result is "a b". Text made only of white space leaves
// lastNonSpaceEnd at 0 and comes out empty with either flag.
twval TrimUtf8(const char* text, int32_t flags) {
    std::string out;
    size_t lastNonSpaceEnd = 0;
    for (const char* p = text;;) {
        const char* start = p;
        const uint32_t cp = Utf8DecodeNext(p);
        if (cp == 0) break;
        const bool space = JS_IsWhiteSpace(cp);
        if ((flags & 1) && out.empty() && space) continue;
        // The bytes are copied as they stand, so text that is not valid UTF-8 keeps what lies
        // between the trimmed ends instead of gaining replacement characters.
        out.append(start, static_cast<size_t>(p - start));
        if (!space) lastNonSpaceEnd = out.size();
    }
    if ((flags & 2) && lastNonSpaceEnd < out.size()) out.resize(lastNonSpaceEnd);
    return BoxLeaf(VXString::FromStdString(std::move(out)));
}

VXString* RequireStringThis(const twval& self) {
    switch (ValueKind(self)) {
        case kKindUndefined:
        case kKindNull:
        case kKindBool:
        case kKindUnset:
        case kKindPtr:
        case kKindBigInt:
        case kKindSymbol: JS_ThrowTypeError("NoMessage");
        default: return JS_ToString(self);
    }
}

// ---- the String object ----

VXStringObject::VXStringObject() : TaggedInherit(&kStringExoticOps) {}

VXStringObject::~VXStringObject() { delete utf16; }

const char* VXStringObject::Text() const { return Data()->Text(); }

// The text is looked up by property name on each call. If the slot is missing or holds something
// other than a string, the object reads as "".
VXString* VXStringObject::Data() const {
    const twval data = GetPropertyByName(kStringData);
    return ValueIsString(data) ? ValueToStringLeaf(data) : VXString::Empty();
}

void VXStringObject::Materialize() {
    // A non-null utf16 doubles as the "already built" mark, so repeated calls cost nothing and do
    // not reorder the properties again.
    if (utf16) return;
    utf16 = new C_UTF16String(Text());
    // The object's own data goes in even when scripts have made it non-extensible.
    const uint8_t wasExtensible = extensible;
    extensible = 1;
    // Properties scripts added before go after the index keys and "length", as if those had
    // been there from the start.
    const uint32_t dataAtom = InternAtom(kStringData);
    // Holds the script-added properties while they are taken out and put back, which fixes the key
    // order. For an object over "ab" that was given x early, the order becomes 0, 1, length, x.
    // The "[[StringData]]" slot is left in place, since it is not a script's property.
    std::vector<std::pair<uint32_t, PropertyDescriptor>> later;
    for (uint32_t atom : std::vector<uint32_t>(OwnAtoms()))
        if (atom != dataAtom) later.emplace_back(atom, GetOwnPropertyRecord(atom));
    for (const auto& [atom, record] : later) DeleteOwnPropertyByAtom(atom);
    // The property carries only the bare pointer; ownership stays with the utf16 field, which the
    // destructor deletes.
    PutPropertyByName("[[PrimitiveValue_UTF16]]", BoxPtr(utf16), kAttrUtf16);
    for (int32_t i = 0; i < utf16->count; i++)
        PutOwnProperty(InternAtomFromValue(i), Utf16ToUtf8(utf16->units + i, 1, true), kAttrIndex);
    PutOwnProperty(gAtomLength, BoxInt32(utf16->count), kAttrLocked);
    for (const auto& [atom, record] : later) PutOwnProperty(atom, record.value, record.attributes);
    extensible = wasExtensible;
}

namespace {

// The address of the ops table serves as the type test: VXStringObject's constructor installs
// kStringExoticOps, and the downcast is valid only for objects that carry it.
VXStringObject* AsStringObject(VXObjectBase* o) {
    return o && o->ops == &kStringExoticOps ? static_cast<VXStringObject*>(o) : nullptr;
}

// Whether the atom names "length" or an index: the properties made on demand.
bool IsLazyAtom(uint32_t atom) { return atom == gAtomLength || AtomToIndex(atom).has_value(); }

PropertyDescriptor* StringExoticGetOwnPropertyImpl(PropertyDescriptor* out, VXObjectBase* object, uint32_t atom,
                                                   PropertySlotCache* cache) {
    // Stored properties come first, so whatever Materialize or a script has put on the object wins
    // over a value computed from the text.
    OrdinaryGetOwnProperty(out, object, atom, cache);
    if (!out->absent) return out;
    VXStringObject* s = static_cast<VXStringObject*>(object);
    // Once the array exists an index is read from it directly, without walking the text again.
    // "length" needs no case here because Materialize has stored it, and the ordinary lookup above
    // finds it.
    if (s->utf16) {
        if (const std::optional<int64_t> index = AtomToIndex(atom); index && *index < s->utf16->count)
            *out = PropertyDescriptor::Data(Utf16ToUtf8(s->utf16->units + *index, 1, true), kAttrIndex);
        return out;
    }
    if (atom == gAtomLength) {
        const int64_t n = Utf16Length(s->Data());
        *out = PropertyDescriptor::Data(BoxInt32(static_cast<int32_t>(n < INT32_MAX ? n : INT32_MAX)), kAttrLocked);
    } else if (const std::optional<int64_t> index = AtomToIndex(atom)) {
        // For text that is not plain ASCII, both the length check and the unit read decode from
        // the start, so each such lookup is linear in the text. Nothing is cached on the object.
        const VXString* text = s->Data();
        if (*index < Utf16Length(text)) {
            // keepZeros is true so that a unit 0 yields a one-character string instead of "".
            const uint16_t unit = Utf16UnitAt(text, *index);
            *out = PropertyDescriptor::Data(Utf16ToUtf8(&unit, 1, true), kAttrIndex);
        }
    }
    return out;
}

bool StringExoticDefineOwnProperty(VXObjectBase* object, uint32_t atom, const PropertyDescriptor& desc) {
    // The ordinary define has to meet the stored, non-writable and non-configurable index
    // property, not an absent one. Other names skip this, so adding a plain property does not
    // build the unit array.
    if (IsLazyAtom(atom)) static_cast<VXStringObject*>(object)->Materialize();
    return OrdinaryDefineOwnProperty(object, atom, desc);
}

void StringExoticOwnPropertyKeys(VXObjectBase* object, std::vector<twval>& keys) {
    // The ordinary listing knows only stored properties, so the index keys must exist before it
    // runs.
    static_cast<VXStringObject*>(object)->Materialize();
    OrdinaryOwnPropertyKeys(object, keys);
}

bool StringExoticPreventExtensions(VXObjectBase* object) {
    // Stores the index properties and "length" before the object is closed to additions.
    static_cast<VXStringObject*>(object)->Materialize();
    return OrdinaryPreventExtensions(object);
}

}  // namespace

PropertyDescriptor* StringExoticGetOwnProperty(PropertyDescriptor* out, VXObjectBase* object, uint32_t atom,
                                               PropertySlotCache* cache) {
    return StringExoticGetOwnPropertyImpl(out, object, atom, cache);
}

// Entries are positional and must follow the field order of ObjectOps. Own lookup, define, key
// listing and preventExtensions are special to strings; the rest are the ordinary operations.
const ObjectOps kStringExoticOps = {
    OrdinaryGet,
    OrdinarySet,
    StringExoticGetOwnPropertyImpl,
    OrdinaryDelete,
    StringExoticDefineOwnProperty,
    OrdinarySetPrototypeOf,
    OrdinaryGetPrototypeOf,
    StringExoticOwnPropertyKeys,
    OrdinaryHasProperty,
    OrdinaryIsExtensible,
    StringExoticPreventExtensions,
};

void MaterializeIfStringObject(VXObjectBase* o) {
    if (VXStringObject* s = AsStringObject(o)) s->Materialize();
}

namespace {

// Wraps the text without building any index property. The prototype is set only once StringInit
// has published it; a wrapper made earlier gets none from here.
VXObjectBase* StringObjectOf(VXString* text) {
    VXStringObject* o = new VXStringObject();
    if (gIntrinsics.stringPrototype) o->SetPrototypeRaw(BoxObject(gIntrinsics.stringPrototype));
    o->extensible = 1;
    o->PutPropertyByName(kStringData, BoxLeaf(text), kAttrRegistration);
    return o;
}

// Adapter with the signature that gIntrinsics.stringObjectCreate takes; StringInit installs it
// there.
VXObjectBase* StringObjectOfValue(const twval& value) { return StringObjectOf(JS_ToString(value)); }

}  // namespace

VXObjectBase* JS_StringCreate(int32_t argc, const twval* argv) {
    return StringObjectOf(argc > 0 ? JS_ToString(argv[0]) : VXString::Empty());
}

// ---- the String iterator ----

namespace {

constexpr const char* kIteratedString = "[[IteratedString]]";
constexpr const char* kStringNextIndex = "[[StringNextIndex]]";

twval StringIteratorNext(twval self, twval, int32_t, twval*) {
    VXObjectBase* o = ExpectObject(self, "expected object");
    const twval iterated = o->GetPropertyByName(kIteratedString);
    // An iterator without a string to walk reports done at once and leaves its index alone.
    if (iterated == kUndefined || iterated == kUnset) return CreateIterResultObject(kUndefined, true);
    // Held unsigned so that the increment wraps instead of overflowing a signed integer. After
    // 0x7FFFFFFF the stored value turns negative, which the signedIndex < 0 test below reports as
    // done.
    const uint32_t index = JS_ToInt32Trunc(UnsetToUndefined(o->GetPropertyByName(kStringNextIndex)));
    // The index keeps growing past the end.
    o->SetPropertyByName(kStringNextIndex, BoxInt32(static_cast<int32_t>(index + 1)));
    const VXString* text = ValueIsString(iterated) ? ValueToStringLeaf(iterated) : VXString::Empty();
    const int32_t signedIndex = static_cast<int32_t>(index);
    if (signedIndex < 0 || signedIndex >= Utf16Length(text)) return CreateIterResultObject(kUndefined, true);
    const uint16_t unit = Utf16UnitAt(text, signedIndex);
    return CreateIterResultObject(Utf16ToUtf8(&unit, 1, true), false);
}

// Converts `this` once, here, and keeps the text and a position in two properties of the iterator.
// They are the whole state that StringIteratorNext works from, so both must be set before the
// iterator is handed out.
twval StringIterator(twval self, twval, int32_t, twval*) {
    VXString* s = JS_ToString(self);
    VXObjectBase* iterator = NewEmptyObject();
    iterator->SetPrototypeRaw(BoxObject(gIntrinsics.stringIteratorPrototype));
    iterator->extensible = 1;
    iterator->PutPropertyByName(kStringNextIndex, BoxInt32(0), kAttrDefault);
    iterator->PutPropertyByName(kIteratedString, BoxLeaf(VXString::FromBytes(s->Text(), s->Length())),
                                kAttrDefault);
    return BoxObject(iterator);
}

// ---- the constructor and its static members ----

twval StringCall(twval, twval, int32_t argc, twval* argv) {
    // A missing argument gives "", while an explicit undefined goes on to JS_ToString.
    if (argc == 0 || argv[0] == kUnset) return BoxLeaf(VXString::Empty());
    // Applies only to the call without new: String(symbol) gets the symbol's text from
    // ValueToText, whereas StringConstruct passes a symbol to JS_ToString like any other value.
    if (ValueKind(argv[0]) == kKindSymbol) {
        StringBuilder sb;
        sb.Init(32);
        ValueToText(sb, argv[0]);
        return sb.ToStringValue();
    }
    return BoxLeaf(JS_ToString(argv[0]));
}

twval StringConstruct(twval, twval, int32_t argc, twval* argv) { return BoxObject(JS_StringCreate(argc, argv)); }

twval FromCharCode(twval, twval, int32_t argc, twval* argv) {
    if (argc == 1) return StringOfUnit(static_cast<uint16_t>(JS_ToUint16(argv[0])));
    // The spare element keeps the vector non-empty when argc is 0. All units are gathered before
    // encoding so that neighbours can pair up: fromCharCode(0xD83D, 0xDE00) becomes the single
    // four-byte character U+1F600, not two lone surrogates.
    std::vector<uint16_t> units(static_cast<size_t>(argc) + 1, 0);
    for (int32_t i = 0; i < argc; i++) units[static_cast<size_t>(i)] = static_cast<uint16_t>(JS_ToUint16(argv[i]));
    return Utf16ToUtf8(units.data(), argc, true);
}

twval FromCodePoint(twval, twval, int32_t argc, twval* argv) {
    std::string out;
    bool ended = false;
    for (int32_t i = 0; i < argc; i++) {
        const twval number = BoxDouble(JS_ToNumber(argv[i]));
        // Both checks come before the cast below, because converting a double outside uint32_t's
        // range is undefined. 65.5 fails this one; -1 and 0x110000 fail the next, and 0x10FFFF is
        // the largest value accepted.
        if (!JS_IsInteger(number)) JS_ThrowRangeError("ES2020 - 21.1.2.2 - 5.c");
        const double d = ValueDouble(number);
        if (d < 0 || d >= 0x110000) JS_ThrowRangeError("ES2020 - 21.1.2.2 - 5.d");
        const uint32_t cp = static_cast<uint32_t>(d);
        if (cp == 0) ended = true;
        if (ended) continue;
        char bytes[4];
        char* end = bytes;
        Utf8EncodeNext(end, cp);
        out.append(bytes, static_cast<size_t>(end - bytes));
    }
    return BoxLeaf(VXString::FromStdString(std::move(out)));
}

twval StringRaw(twval, twval, int32_t argc, twval* argv) {
    VXObjectBase* cooked = ES_ToObject(ArgOrUndefined(argc, argv, 0));
    // Both objects stay held for the whole loop, since reading "raw", reading its elements and
    // converting the arguments can each run script code. raw has its own slot because it may be
    // reachable from nowhere else when "raw" is a getter.
    twval held[2] = {BoxObject(cooked), kUndefined};
    HeldValues hold(held, std::size(held));
    VXObjectBase* raw = ES_ToObject(UnsetToUndefined(cooked->OpGetByName("raw")));
    held[1] = BoxObject(raw);
    const int64_t n = JS_LengthOfArrayLike(BoxObject(raw));
    std::string out;
    for (int64_t j = 0; j < n; j++) {
        VXString* part = JS_ToString(UnsetToUndefined(raw->OpGet(InternAtomFromValue(j))));
        out.append(part->Text(), part->Length());
        if (j < argc - 1) {
            VXString* substitution = JS_ToString(argv[j + 1]);
            out.append(substitution->Text(), substitution->Length());
        }
    }
    return BoxLeaf(VXString::FromStdString(std::move(out)));
}

}  // namespace

void StringInit() {
    VXObjectBase* iteratorPrototype = NewEmptyObject();
    // Rooted straight after creation, before the definitions that follow allocate more; the
    // prototype and the constructor below are treated the same way.
    GCAddPermanentRoot(iteratorPrototype);
    if (gIntrinsics.iteratorPrototype) iteratorPrototype->SetPrototypeRaw(BoxObject(gIntrinsics.iteratorPrototype));
    DefineNativeFunction(iteratorPrototype, InternAtom("next"), StringIteratorNext, 0, "", kAttrDefault);
    iteratorPrototype->PutOwnProperty(gSymbols.toStringTag, BoxCString("String Iterator"), kAttrDefault);
    gIntrinsics.stringIteratorPrototype = iteratorPrototype;

    VXObjectBase* prototype = OrdinaryObjectCreate();
    GCAddPermanentRoot(prototype);
    prototype->extensible = 1;
    DefineStringPrototypeMembers(prototype);
    DefineNativeFunction(prototype, gSymbols.iterator, StringIterator, 0, "", kAttrDefault);
    // Gives the prototype a string value of its own, "", although it is made by
    // OrdinaryObjectCreate and not as a VXStringObject.
    prototype->PutPropertyByName(kStringData, BoxLeaf(VXString::Empty()), kAttrRegistration);
    gIntrinsics.stringPrototype = prototype;
    // From here on, code that goes through the intrinsics can wrap a value, and the wrapper finds
    // stringPrototype already set.
    gIntrinsics.stringObjectCreate = StringObjectOfValue;

    CScriptRef* ctor = NewNativeFunction(StringCall, 1, true, "");
    GCAddPermanentRoot(ctor);
    // `new String(x)` goes to this hook and returns an object, while a plain call runs StringCall
    // and returns a string value.
    ctor->constructHook = StringConstruct;
    if (gIntrinsics.functionPrototype) ctor->SetPrototypeRaw(BoxObject(gIntrinsics.functionPrototype));
    DefineNativeFunction(ctor, InternAtom("fromCharCode"), FromCharCode, 1, "fromCharCode", kAttrHidden);
    DefineNativeFunction(ctor, InternAtom("fromCodePoint"), FromCodePoint, 1, "fromCodePoint", kAttrHidden);
    DefineNativeFunction(ctor, InternAtom("raw"), StringRaw, 1, "raw", kAttrHidden);
    // Links constructor and prototype in both directions, which is why both objects have to exist
    // by this point.
    ctor->PutObjectPropertyByName("prototype", prototype, kAttrLocked);
    prototype->PutObjectPropertyByName("constructor", ctor, kAttrHidden);

    // Without a global object on this thread the constructor is still built and rooted, just not
    // bound to the name "String".
    if (VXObjectBase* global = CurrentThread().globalObject)
        global->PutObjectPropertyByName("String", ctor, kAttrDefault);
}

}  // namespace tw
