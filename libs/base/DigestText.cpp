/*
 * Turns bytes into a hexadecimal digest through the MD5 or SHA-1 core picked at construction,
 * which Update and Finish must then both follow.
 */
#include "base/DigestText.h"

#include <cstdint>

namespace tw {

namespace {

void AppendHex(std::string& out, uint32_t value, int digits) {
    static constexpr char kHex[] = "0123456789abcdef";
    // Goes from the highest digit down and keeps leading zeros: 0x0a with 2 digits gives "0a".
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

}  // namespace

DigestText::DigestText(DigestKind kind) : kind_(kind) {
    if (kind_ == DigestKind::kMd5)
        MD5_Init(&md5_);
    else
        SHA1_Reset(&sha1_);
}

void DigestText::Update(const void* bytes, size_t length) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    // The cores take 32-bit lengths.
    constexpr size_t kStep = size_t{1} << 30;
    // A length of 2.5 GiB goes in as 1, 1 and 0.5 GiB. A length of 0 never touches the pointer.
    while (length > 0) {
        const size_t n = length < kStep ? length : kStep;
        if (kind_ == DigestKind::kMd5)
            MD5_Update(&md5_, p, static_cast<uint32_t>(n));
        else
            SHA1_Input(&sha1_, p, static_cast<int32_t>(n));
        p += n;
        length -= n;
    }
}

std::string DigestText::Finish() {
    std::string out;
    if (kind_ == DigestKind::kMd5) {
        MD5_Final(&md5_);
        for (unsigned char byte : md5_.digest) AppendHex(out, byte, 2);
    } else {
        SHA1_Result(&sha1_);
        // Each word is printed by value, so the text does not depend on the host's byte order.
        for (uint32_t word : sha1_.intermediateHash) AppendHex(out, word, 8);
    }
    return out;
}

std::string DigestHex(DigestKind kind, std::string_view bytes) {
    DigestText digest(kind);
    digest.Update(bytes.data(), bytes.size());
    return digest.Finish();
}

}  // namespace tw
