// Immutable traced leaves behind 0x7ffd values: strings, boxed 64-bit integers, symbols, BigInts.
#pragma once

#include <cstdint>
#include <string>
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
class VXString : public TaggedInherit<VXString, GCLeaf, kTracedString> {
public:
    static constexpr const char* kTypeName = "String";

    static VXString* Empty();
    static VXString* FromCString(const char* s);
    static VXString* FromBytes(const char* p, size_t length);
    static VXString* FromStdString(std::string&& s);

    const char* Text() const { return text.c_str(); }
    size_t Length() const { return text.size(); }
    void Trace() override {}

    std::string text;
    // Whether every byte is 1-127, so UTF-16 unit positions equal byte positions; found once.
    bool IsPlainAscii() const {
        if (asciiState < 0) asciiState = ScanPlainAscii() ? 1 : 0;
        return asciiState == 1;
    }

    // The atom naming this text in the atom table of that generation (0: none yet).
    uint32_t atom = 0;
    uint32_t atomGeneration = 0;

private:
    explicit VXString(std::string&& s);
    bool ScanPlainAscii() const;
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
