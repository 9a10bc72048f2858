// Strings addressed in UTF-16 code units over UTF-8 text: the temporary unit arrays, the String
// object, the String iterator, white space and trimming, and the String built-in's initialiser.
#pragma once

#include <cstdint>

#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Value.h"

namespace tw {

// The common call of the unit members (charAt, charCodeAt): an ASCII string as this and a
// whole-number position inside it, whose byte is the unit. False for every other call.
inline bool JS_AsciiUnitAt(const twval& self, int32_t argc, const twval* argv, uint8_t* unit) {
    if (argc < 1 || !ValueIsDouble(argv[0]) || !ValueIsLeafTag(self)) return false;
    auto* leaf = static_cast<const TracedGCBase*>(ValuePointer(self));
    if (!leaf || leaf->kind != kKindString) return false;
    auto* s = static_cast<const VXString*>(leaf);
    const double d = ValueDouble(argv[0]);
    if (!(d >= 0 && d < static_cast<double>(s->Length())) || !s->IsPlainAscii()) return false;
    const auto i = static_cast<size_t>(d);
    if (static_cast<double>(i) != d) return false;
    *unit = static_cast<uint8_t>(s->Text()[i]);
    return true;
}

// String.prototype.charCodeAt, which the interpreter serves in place for the common call.
twval JS_StringCharCodeAt(twval self, twval callee, int32_t argc, twval* argv);

// A UTF-16 copy of a UTF-8 text: count units followed by a 0 unit. Decoding stops at code point 0.
class C_UTF16String {
public:
    explicit C_UTF16String(const char* text);
    ~C_UTF16String();
    C_UTF16String(const C_UTF16String&) = delete;
    C_UTF16String& operator=(const C_UTF16String&) = delete;

    // The units [from, from + n) as UTF-8, ending at the first unit 0; "" when n <= 0.
    twval SubstringToUtf8(int32_t from, int32_t n) const;

    uint16_t* units = nullptr;
    int32_t count = 0;
};

// The number of UTF-16 units of the text (up to its first code point 0).
int64_t Utf16Length(const char* text);
// The unit at index n of the text, or 0 at or past the end and for a negative index.
uint16_t Utf16UnitAt(const char* text, int64_t n);
// The units as UTF-8; lone surrogates become their three-byte forms. keepZeros keeps every unit 0
// inside the result; otherwise the text ends at the first one.
twval Utf16ToUtf8(const uint16_t* units, int32_t count, bool keepZeros);

// The same over a string leaf, counted to its end (units 0 included): constant time for plain
// ASCII text.
int64_t Utf16Length(const VXString* s);
uint16_t Utf16UnitAt(const VXString* s, int64_t n);

bool JS_IsWhiteSpace(uint32_t codePoint);
// Flag 1 removes leading white space, flag 2 trailing white space.
twval TrimUtf8(const char* text, int32_t flags);

// The text of a String member's `this`: undefined, null, bool, unset, ptr, BigInt and symbol
// raise the TypeError "NoMessage"; anything else is converted with ToString.
VXString* RequireStringThis(const twval& self);

// A String object holding the text: its unit array and index properties are made only when an
// index or the key list is asked for, so wrapping a long string for a method call costs nothing.
class VXStringObject : public TaggedInherit<VXStringObject, VXObjectBase> {
public:
    static constexpr const char* kTypeName = "StringObject";
    VXStringObject();
    ~VXStringObject() override;

    const char* Text() const;
    VXString* Data() const;
    // Makes "[[PrimitiveValue_UTF16]]", the index properties and "length" once.
    void Materialize();

    C_UTF16String* utf16 = nullptr;  // owned; freed with the object
};
extern const ObjectOps kStringExoticOps;
// The table's [[GetOwnProperty]]: an own property, else "length" and the index properties read
// from the text.
PropertyDescriptor* StringExoticGetOwnProperty(PropertyDescriptor* out, VXObjectBase* object, uint32_t atom,
                                               PropertySlotCache* cache);

// The construct hook's object: a String object of ToString(argument 0), or of "" without one.
VXObjectBase* JS_StringCreate(int32_t argc, const twval* argv);
// Makes a lazily built String object's index properties before its keys are listed.
void MaterializeIfStringObject(VXObjectBase* o);

// Defines String.prototype's members (the second file of the built-in).
void DefineStringPrototypeMembers(VXObjectBase* prototype);

// The members that take a pattern (a third file): each hands the work to the pattern's
// well-known-symbol method when it has one.
twval StringMatch(twval self, twval callee, int32_t argc, twval* argv);
twval StringMatchAll(twval self, twval callee, int32_t argc, twval* argv);
twval StringReplace(twval self, twval callee, int32_t argc, twval* argv);
twval StringSearch(twval self, twval callee, int32_t argc, twval* argv);
twval StringSplit(twval self, twval callee, int32_t argc, twval* argv);

}  // namespace tw
