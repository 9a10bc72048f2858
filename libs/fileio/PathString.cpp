/*
 * Keeps path text in a buffer inside the object while it fits in 512 bytes, and otherwise in one
 * block from the memory manager. data_ points at whichever is in use. Growth goes through Reserve,
 * which changes the capacity and leaves size_ to the caller.
 */
#include "fileio/PathString.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/MemoryManager.h"

namespace tw {

PathString::PathString(std::string_view text) {
    // Reserve copies the size_ bytes already held, here the lone NUL, so that byte must be set
    // first.
    inline_[0] = 0;
    const auto length = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX - 1));
    Reserve(length + 1);
    std::memcpy(data_, text.data(), static_cast<size_t>(length));
    data_[length] = 0;
    size_ = length + 1;
}

PathString::~PathString() { Release(); }

PathString::PathString(PathString&& other) noexcept { MoveFrom(other); }

PathString& PathString::operator=(PathString&& other) noexcept {
    if (this != &other) {
        Release();
        MoveFrom(other);
    }
    return *this;
}

void PathString::AppendChar(char c) {
    if (size_ == INT32_MAX) return;  // the size is an i32
    Reserve(size_ + 1);
    // The new byte replaces the old NUL: for "ab", size_ is 3, so it goes to index 2 and the new
    // NUL to index 3.
    data_[size_ - 1] = c;
    data_[size_] = 0;
    ++size_;
}

// A text of 512 bytes needs 513 with its NUL, so the capacity goes from 512 to 1024. Doubling in
// 64 bits cannot overflow before the cap is applied.
void PathString::Reserve(int32_t bytes) {
    if (bytes <= capacity_) return;
    const int64_t grown = std::max<int64_t>(bytes, int64_t{capacity_} * 2);
    const auto capacity = static_cast<int32_t>(std::min<int64_t>(grown, INT32_MAX));
    auto* block = static_cast<char*>(TW_ALLOC(static_cast<size_t>(capacity), false));
    std::memcpy(block, data_, static_cast<size_t>(size_));
    Release();
    data_ = block;
    capacity_ = capacity;
}

void PathString::Release() {
    if (OnHeap()) TW_FREE(data_);
    data_ = inline_;
    capacity_ = kInlineBytes;
}

// Does not free what this object holds, so assignment calls Release first. The source is left as
// an empty inline text that can still be used.
void PathString::MoveFrom(PathString& other) {
    size_ = other.size_;
    if (other.OnHeap()) {
        data_ = other.data_;
        capacity_ = other.capacity_;
        other.data_ = other.inline_;
        other.capacity_ = kInlineBytes;
    } else {
        data_ = inline_;
        capacity_ = kInlineBytes;
        std::memcpy(inline_, other.inline_, static_cast<size_t>(size_));
    }
    other.size_ = 1;
    other.inline_[0] = 0;
}

// For "a/b" the separator is at 1, giving "a/" with the flag and "a" without. The result is a copy
// and does not point into the argument.
PathString PathDirectory(std::string_view path, bool keepSeparator) {
    const size_t separator = path.find_last_of("\\/");
    if (separator == std::string_view::npos) return PathString(path);
    const size_t cut = separator + (keepSeparator ? 1 : 0);
    if (cut == 0 || cut >= path.size()) return PathString(path);
    return PathString(path.substr(0, cut));
}

}  // namespace tw
