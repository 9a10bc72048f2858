// The encoding built-ins: base64 text and MD5 and SHA-1 digests of strings and files.
#include <string>
#include <string_view>

#include "kelcore/Encodings.h"
#include "modules/ModuleInits.h"
#include "twvm/Leaves.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// The whole view is passed on; the base64 helpers themselves cut it at its first zero byte.
VXString* Impl_base64_encode(VXString* str) { return VXString::FromStdString(Base64EncodeText(str->View())); }
VXString* Impl_base64_decode(VXString* str) { return VXString::FromStdString(Base64DecodeText(str->View())); }

template <DigestKind Kind>
VXString* Utf8Digest(VXString* str) {
    const std::string_view bytes = str->View();
    // The digest covers the bytes before the first zero: "ab", a zero and "cd" hash as "ab". With
    // no zero, find returns npos and substr keeps the whole string.
    return VXString::FromStdString(DigestHex(Kind, bytes.substr(0, bytes.find('\0'))));
}

template <DigestKind Kind>
VXString* UnicodeDigest(VXString* str) {
    // No cut is needed here, as UnicodeUnitBytes stops at the first zero itself.
    return VXString::FromStdString(DigestHex(Kind, UnicodeUnitBytes(str->View())));
}

template <DigestKind Kind>
VXString* FileDigest(const char* str) {
    // The argument is a file name, not the data to hash. A file that is not found gives an empty
    // string, not an error.
    return VXString::FromStdString(FileDigestHex(Kind, str));
}

}  // namespace

void EncodingModuleInit() {
    DefineBuiltin<Impl_base64_encode, "base64_encode", "str">();
    DefineBuiltin<Impl_base64_decode, "base64_decode", "str">();
    DefineBuiltin<Utf8Digest<DigestKind::kMd5>, "md5_string_utf8", "str">();
    DefineBuiltin<UnicodeDigest<DigestKind::kMd5>, "md5_string_unicode", "str">();
    DefineBuiltin<FileDigest<DigestKind::kMd5>, "md5_file", "str">();
    DefineBuiltin<Utf8Digest<DigestKind::kSha1>, "sha1_string_utf8", "str">();
    DefineBuiltin<UnicodeDigest<DigestKind::kSha1>, "sha1_string_unicode", "str">();
    DefineBuiltin<FileDigest<DigestKind::kSha1>, "sha1_file", "str">();
}

}  // namespace tw
