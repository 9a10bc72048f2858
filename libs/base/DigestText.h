// MD5 and SHA-1 digests as text: lower-case hexadecimal, MD5's 16 bytes in order and SHA-1's five
// words first to last (the usual digest forms).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/Md5.h"
#include "base/Sha1.h"

namespace tw {

enum class DigestKind { kMd5, kSha1 };

// One digest fed in pieces of any size.
class DigestText {
public:
    explicit DigestText(DigestKind kind);
    void Update(const void* bytes, size_t length);
    // The text of everything fed so far; call once.
    std::string Finish();

private:
    DigestKind kind_;
    MD5Context md5_{};
    SHA1Context sha1_{};
};

std::string DigestHex(DigestKind kind, std::string_view bytes);

}  // namespace tw
