// A growable, zero-terminated byte buffer for assembling text without a script string per step.
#pragma once

#include <cstddef>
#include <cstdint>

#include "twvm/Value.h"

namespace tw {

// A plain value object, always a local of one operation: Init, append, then ToStringValue or
// CStr followed by Free. Once data is not null, data[length] is 0.
struct StringBuilder {
    char* data = nullptr;       // from the memory manager; null until the first growth
    int32_t capacity = 0;       // bytes in the buffer
    int32_t length = 0;         // bytes of text, without the terminating zero
    int32_t minimumGrowth = 0;  // smallest capacity any growth may choose

    void Init(int32_t minGrowth);
    void Free();

    // The text; "" while the length is 0.
    const char* CStr() const;
    // The text, then the length drops to 0; the returned text stays valid until the next append.
    const char* ResetCStr();
    void Clear();
    // A new script string of the text (the shared empty string when there is none); frees the buffer.
    twval ToStringValue();

    // A null text appends nothing.
    StringBuilder& Append(const char* text);
    // The text's bytes up to its zero, at most n of them.
    StringBuilder& AppendN(const char* text, size_t n);
    // Exactly n bytes, zero bytes included.
    StringBuilder& AppendBytes(const char* bytes, size_t n);
    StringBuilder& AppendChar(char c);
    StringBuilder& AppendInt(int32_t value);

    // Room for n more bytes (and the terminating zero after them); returns data + length. The caller
    // writes there and then calls SetLength.
    char* Reserve(size_t n);
    // Sets the length after writing into reserved room, and terminates the text there.
    void SetLength(int32_t newLength);

    // Fills the format's "{}" fields with the texts of count values and appends the result;
    // a bad format raises "error encountered when formatting".
    StringBuilder& AppendFormat(const char* format, int32_t count, const twval* values);

private:
    void MoveTo(int64_t newCapacity, int64_t required);
};

}  // namespace tw
