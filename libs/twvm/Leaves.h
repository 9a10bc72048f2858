// Immutable traced leaves behind 0x7ffd values: strings, boxed 64-bit integers, symbols, BigInts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "twvm/Tagged.h"

namespace tw {

// Arbitrary-precision integer: base 10^9 limbs, least significant first; sign 1 for zero and
// positive values, 0 for negative ones.
struct BigIntValue {
    std::vector<int32_t> limbs{0};
    uint8_t sign = 1;
    friend bool operator==(const BigIntValue&, const BigIntValue&) = default;
};

// UTF-8 text with its byte length; may hold zero bytes, and is always NUL-terminated in memory.
// The text lives in the same allocation as the leaf, right after it: one allocation per string.
class VXString : public TaggedInherit<VXString, GCLeaf, kTracedString> {
public:
    static constexpr const char* kTypeName = "String";

    static VXString* Empty();
    static VXString* FromCString(const char* s);
    static VXString* FromBytes(const char* p, size_t length);
    static VXString* FromStdString(std::string&& s) { return FromBytes(s.data(), s.size()); }
    static VXString* FromView(std::string_view s) { return FromBytes(s.data(), s.size()); }
    // The longest text that joining strings builds, in bytes.
    static constexpr size_t kMaxLength = size_t{1} << 30;
    // a followed by b, written once into the new leaf; raises RangeError "Invalid string length"
    // when that would pass kMaxLength.
    static VXString* Concat(std::string_view a, std::string_view b);

    const char* Text() const { return reinterpret_cast<const char*>(this + 1); }
    size_t Length() const { return length_; }
    std::string_view View() const { return {Text(), length_}; }
    std::string Copy() const { return std::string(Text(), length_); }
    void Trace() override {}

    // Whether every byte is 1-127, so UTF-16 unit positions equal byte positions; found once.
    bool IsPlainAscii() const {
        if (asciiState < 0) asciiState = ScanPlainAscii() ? 1 : 0;
        return asciiState == 1;
    }

    // The atom naming this text in the atom table of that generation (0: none yet).
    uint32_t atom = 0;
    uint32_t atomGeneration = 0;

    // The leaf and its text are one block; a size word before the leaf tells its length when freed.
    struct TextBytes {
        size_t count;
    };
    static void* operator new(size_t size, TextBytes text);
    static void operator delete(void* p, TextBytes text);
    static void operator delete(void* p);

private:
    explicit VXString(size_t length);
    char* MutableText() { return reinterpret_cast<char*>(this + 1); }
    bool ScanPlainAscii() const;
    size_t length_;
    mutable int8_t asciiState = -1;
};

class VXInt64 : public TaggedInherit<VXInt64, GCLeaf, kTracedInt64> {
public:
    static constexpr const char* kTypeName = "BoxedInt64";
    explicit VXInt64(int64_t v);
    void Trace() override {}
    int64_t value;
};

class VXSymbolBox : public TaggedInherit<VXSymbolBox, GCLeaf, kTracedSymbol> {
public:
    static constexpr const char* kTypeName = "BoxedSymbol";
    VXSymbolBox(uint32_t atom, const char* description);
    void Trace() override {}
    uint32_t atom;
    std::string description;
    uint8_t noDescription;
};

class VXBigIntBox : public TaggedInherit<VXBigIntBox, GCLeaf, kTracedBigInt> {
public:
    static constexpr const char* kTypeName = "BigInt";
    explicit VXBigIntBox(const BigIntValue& v);
    void Trace() override {}
    BigIntValue value;
};

VXSymbolBox* NewSymbolBox(uint32_t atom, const char* description);

}  // namespace tw
