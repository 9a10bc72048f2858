/*
 * Turns strings and files into base64 text, 16-bit units or hexadecimal digests. String input
 * first passes through UpToZero, so nothing after a zero byte counts. A file digest tries the save
 * area first and hashes in pieces; failing that, it hashes a bundle file loaded as one block.
 */
#include "kelcore/Encodings.h"

#include <cstdio>
#include <vector>

#include "base/Base64.h"
#include "base/DigestText.h"
#include "base/LoadSave.h"
#include "base/MemoryManager.h"
#include "base/Utf8.h"

namespace tw {

namespace {

// Save-area files are hashed in pieces of this size.
constexpr size_t kFileChunk = 2048;

std::string_view UpToZero(std::string_view bytes) { return bytes.substr(0, bytes.find('\0')); }

}  // namespace

std::string Base64EncodeText(std::string_view bytes) { return Base64Text(UpToZero(bytes)); }

std::string Base64DecodeText(std::string_view text) { return Base64DecodeUpToZero(UpToZero(text)); }

std::string UnicodeUnitBytes(std::string_view utf8) {
    // The decoding loop runs until a zero, which a string_view need not have at its end, so it
    // walks a terminated copy.
    const std::string terminated(UpToZero(utf8));
    std::string out;
    out.reserve(2 * terminated.size());
    auto put = [&out](uint32_t unit) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>((unit >> 8) & 0xFF);
    };
    const char* cursor = terminated.c_str();
    for (uint32_t c = Utf8DecodeNext(cursor); c != 0; c = Utf8DecodeNext(cursor)) {
        put(c & 0xFFFF);
        // U+1F600 becomes the units F600 and 0001, stored as the bytes 00 F6 01 00.
        if (c >= 0x10000) put(c >> 16);
    }
    return out;
}

std::string FileDigestHex(DigestKind kind, const char* name) {
    ResolvedPath saved;
    LoadSave_ResolveSave(saved, name);
    if (std::FILE* file = LoadSave_OpenResolved(saved, "rb")) {
        DigestText digest(kind);
        long size = 0;
        if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
        std::fseek(file, 0, SEEK_SET);
        std::vector<unsigned char> chunk(kFileChunk);
        // Reads at most the size measured above: 5000 bytes come as 2048, 2048 and 904. A failed
        // measurement counts as 0.
        for (long left = size > 0 ? size : 0; left > 0;) {
            const size_t want = static_cast<size_t>(left) < kFileChunk ? static_cast<size_t>(left) : kFileChunk;
            const size_t got = std::fread(chunk.data(), 1, want, file);
            // An empty read must end the loop, since the remaining count would no longer fall.
            if (got == 0) break;
            digest.Update(chunk.data(), got);
            left -= static_cast<long>(got);
        }
        std::fclose(file);
        return digest.Finish();
    }
    int32_t size = 0;
    uint8_t* block = LoadSave_ReadBundleFile(name, &size);
    if (!block) return {};
    std::string hex =
        DigestHex(kind, std::string_view(reinterpret_cast<const char*>(block), static_cast<size_t>(size)));
    // The view passed to DigestHex only points into the block, so the block is freed after the
    // digest is made.
    TW_FREE(block);
    return hex;
}

}  // namespace tw
