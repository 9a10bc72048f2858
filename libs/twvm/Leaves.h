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
    friend class VXStringBuffer;
    explicit VXString(size_t length);
    char* MutableText() { return reinterpret_cast<char*>(this + 1); }
    bool ScanPlainAscii() const;
    size_t length_;
    mutable int8_t asciiState = -1;
};

// A text written in place in the block of the string it will become: TakeString makes the string
// around the bytes as they stand, so a text of many megabytes (a JSON document) is written once and
// never copied. The block is laid out as a string's (size word, leaf, text); it grows by half as
// the text does, and a block no string took is freed with the buffer.
class VXStringBuffer {
public:
    VXStringBuffer() = default;
    ~VXStringBuffer();
    VXStringBuffer(const VXStringBuffer&) = delete;
    VXStringBuffer& operator=(const VXStringBuffer&) = delete;

    // Room for `count` more bytes at the end; returns where they go.
    char* Reserve(size_t count) {
        if (static_cast<size_t>(limit_ - end_) < count) Grow(count);
        return end_;
    }
    void Put(char c) {
        if (end_ == limit_) Grow(1);
        *end_++ = c;
    }
    // After Reserve only.
    void PutUnsafe(char c) { *end_++ = c; }
    // `count` bytes appended, to be filled in by the caller; Pop takes back the unfilled end.
    char* Push(size_t count) {
        char* at = Reserve(count);
        end_ += count;
        return at;
    }
    void Pop(size_t count) { end_ -= count; }
    void Append(const char* bytes, size_t count);

    const char* Data() const { return begin_; }
    size_t Size() const { return static_cast<size_t>(end_ - begin_); }
    // Forgets the text, keeping the block.
    void Clear() { end_ = begin_; }

    // The text as a new string, which owns the block from now on (a short text is copied into a
    // string of its own instead); the buffer is empty afterwards.
    VXString* TakeString();

private:
    void Grow(size_t count);
    void FreeBlock();

    char* block_ = nullptr;  // where the string's block starts
    size_t blockBytes_ = 0;
    char* begin_ = nullptr;  // the text, right after the leaf's place
    char* end_ = nullptr;
    char* limit_ = nullptr;  // one byte before the block's end is kept for the terminating NUL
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
