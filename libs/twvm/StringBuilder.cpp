/*
 * Grows one contiguous byte buffer as text, characters, integers and formatted values are
 * appended. Append, AppendN and AppendInt end in AppendBytes, while AppendChar and Reserve check
 * for room themselves; these three pick a new capacity and leave the reallocation to MoveTo. Sizes
 * are worked out in 64 bits and checked before they narrow to the 32-bit fields. Free and
 * ToStringValue give the buffer up but keep minimumGrowth, so the builder can be filled again.
 */
#include "twvm/StringBuilder.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "base/Log.h"
#include "base/MemoryManager.h"
#include "twvm/Leaves.h"
#include "twvm/ValueText.h"

namespace tw {

namespace {

constexpr int64_t kMaxCapacity = std::numeric_limits<int32_t>::max();

int64_t HalfAgain(int64_t x) { return x * 3 / 2; }

// Text longer than a 32-bit length can describe cannot be built; like an exhausted heap, that ends the process.
[[noreturn]] void TooLong() {
    log::Write(log::kFatal, "StringBuilder: text beyond the 2 GiB a builder can hold\n");
    std::abort();
}

// std::less and std::less_equal order even unrelated pointers, which the built-in operators do not
// promise.
bool PointsInto(const char* p, const char* block, int32_t size) {
    std::less_equal<const char*> le;
    std::less<const char*> lt;
    return block && le(block, p) && lt(p, block + size);
}

}  // namespace

// Drops the old pointer without freeing it, so a builder that holds a buffer needs Free first.
void StringBuilder::Init(int32_t minGrowth) {
    data = nullptr;
    capacity = 0;
    length = 0;
    minimumGrowth = minGrowth;
}

void StringBuilder::Free() {
    TW_FREE(data);
    data = nullptr;
    capacity = 0;
    length = 0;
}

const char* StringBuilder::CStr() const { return length == 0 ? "" : data; }

const char* StringBuilder::ResetCStr() {
    const char* text = CStr();
    // No zero goes to data[0] here, unlike in Clear: it would wipe the text being returned.
    length = 0;
    return text;
}

void StringBuilder::Clear() {
    length = 0;
    if (data) data[0] = 0;
}

twval StringBuilder::ToStringValue() {
    twval s = BoxLeaf(VXString::FromBytes(data, static_cast<size_t>(length)));
    Free();
    return s;
}

// `required` counts the text, the new bytes and the terminating zero; the buffer never gets less.
void StringBuilder::MoveTo(int64_t newCapacity, int64_t required) {
    if (required > kMaxCapacity) TooLong();
    // The check above keeps the clamp's bounds in order. Growing from 1,600,000,000 bytes asks for
    // 2,400,000,000 and gets 2,147,483,647.
    int32_t c = static_cast<int32_t>(std::clamp(newCapacity, required, kMaxCapacity));
    char* block = static_cast<char*>(TW_ALLOC(static_cast<size_t>(c), false));
    // The whole old buffer fits, as callers grow only when required is at least the old capacity.
    if (data) std::memcpy(block, data, static_cast<size_t>(capacity));
    TW_FREE(data);
    data = block;
    capacity = c;
    data[length] = 0;
}

StringBuilder& StringBuilder::Append(const char* text) {
    if (text) AppendBytes(text, std::strlen(text));
    return *this;
}

StringBuilder& StringBuilder::AppendN(const char* text, size_t n) {
    // strnlen stops after n bytes, so the text needs no terminating zero within them.
    if (text) AppendBytes(text, strnlen(text, n));
    return *this;
}

StringBuilder& StringBuilder::AppendBytes(const char* bytes, size_t n) {
    if (n > static_cast<size_t>(kMaxCapacity)) TooLong();
    int64_t need = static_cast<int64_t>(n);
    int64_t free = static_cast<int64_t>(capacity) - length - 1;
    // An exact fit grows too: with capacity 16 and length 10, free is 5, and adding 5 bytes moves
    // to 24. Without a buffer free is -1, so even 0 bytes allocate one.
    if (need >= free) {
        // The source may be this builder's own text, which the growth is about to free.
        bool own = PointsInto(bytes, data, capacity);
        size_t offset = own ? static_cast<size_t>(bytes - data) : 0;
        int64_t c = HalfAgain(capacity != 0 ? capacity : need + 1);
        c = std::max<int64_t>(c, minimumGrowth);
        int64_t required = length + need + 1;
        if (c < required) c = HalfAgain(required);
        MoveTo(c, required);
        if (own) bytes = data + offset;
    }
    // With n at 0 bytes may be null, which memmove must not get; memmove also allows a source
    // overlapping the destination.
    if (n != 0) std::memmove(data + length, bytes, n);
    length += static_cast<int32_t>(n);
    data[length] = 0;
    return *this;
}

StringBuilder& StringBuilder::AppendChar(char ch) {
    int64_t free = static_cast<int64_t>(capacity) - length - 1;
    if (free <= 1) {
        int64_t c = capacity != 0 ? HalfAgain(capacity) : 3;
        c = std::max<int64_t>(c, minimumGrowth);
        int64_t required = static_cast<int64_t>(length) + 2;
        if (c < required) c = HalfAgain(required);
        MoveTo(c, required);
    }
    data[length++] = ch;
    data[length] = 0;
    return *this;
}

StringBuilder& StringBuilder::AppendInt(int32_t value) {
    fmt::format_int text(value);
    return AppendBytes(text.data(), text.size());
}

char* StringBuilder::Reserve(size_t n) {
    if (n > static_cast<size_t>(kMaxCapacity)) TooLong();
    int64_t need = static_cast<int64_t>(n);
    int64_t free = static_cast<int64_t>(capacity) - length - 1;
    // Unlike AppendBytes, an exact fit stays in place.
    if (need > free) {
        int64_t c = HalfAgain(capacity != 0 ? capacity : need);
        c = std::max<int64_t>(c, minimumGrowth);
        if (c < length + need) c = HalfAgain(length + need);
        // MoveTo keeps a byte beyond the reserved room for the zero that ends the text.
        MoveTo(c, length + need + 1);
    }
    return data + length;
}

// newLength must be below capacity, because the zero is written at that index.
void StringBuilder::SetLength(int32_t newLength) {
    length = newLength;
    if (data) data[length] = 0;
}

StringBuilder& StringBuilder::AppendFormat(const char* format, int32_t count, const twval* values) {
    std::vector<twval> list;
    if (count > 0 && values) list.assign(values, values + count);
    FormatScriptArgs(*this, format, std::move(list));
    return *this;
}

}  // namespace tw
