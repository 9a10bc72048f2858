// Path text for the file built-ins and the platform layer: short paths stay inline, longer ones
// move to the memory manager.
#pragma once

#include <cstdint>
#include <string_view>

namespace tw {

class PathString {
public:
    static constexpr int32_t kInlineBytes = 512;

    PathString() { inline_[0] = 0; }
    explicit PathString(std::string_view text);
    ~PathString();
    PathString(PathString&& other) noexcept;
    PathString& operator=(PathString&& other) noexcept;
    PathString(const PathString&) = delete;
    PathString& operator=(const PathString&) = delete;

    const char* Data() const { return data_; }
    // Bytes of text, without the terminating NUL.
    int32_t Length() const { return size_ - 1; }
    std::string_view View() const { return std::string_view(data_, static_cast<size_t>(size_ - 1)); }
    bool OnHeap() const { return data_ != inline_; }

    // Appends one byte; the text stays NUL-terminated.
    void AppendChar(char c);

private:
    void Reserve(int32_t bytes);
    void Release();
    void MoveFrom(PathString& other);

    char* data_ = inline_;
    int32_t size_ = 1;  // counts the terminating NUL
    int32_t capacity_ = kInlineBytes;
    char inline_[kInlineBytes];
};

// The path cut at its last backslash or slash: after the separator with `keepSeparator`, before
// it otherwise. The whole text comes back when that cut would leave nothing or everything (no
// separator, a leading one without the flag, a trailing one with it).
PathString PathDirectory(std::string_view path, bool keepSeparator);

}  // namespace tw
