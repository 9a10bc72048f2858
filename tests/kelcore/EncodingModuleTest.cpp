// The encoding built-ins as scripts call them: base64 text, and MD5 and SHA-1 digests of strings
// (as UTF-8 bytes or as 16-bit units) and of files in the save area or the bundle.
#include <gtest/gtest.h>

#include <string>

#include "../base/SaveAreaFixture.h"
#include "../data/DsTestCalls.h"

using namespace tw;
using tw::dstest::Call;
using tw::dstest::Str;
using tw::dstest::Text;

namespace {

std::string Encoded(const char* name, const std::string& argument) {
    return Text(Call(name, {BoxLeaf(VXString::FromBytes(argument.data(), argument.size()))}));
}

TEST(EncodingBuiltins, Base64EncodesTheTextUpToItsFirstZeroByte) {
    struct Case {
        std::string text, base64;
    };
    const Case cases[] = {
        {"", ""},
        {"a", "YQ=="},
        {"ab", "YWI="},
        {"abc", "YWJj"},
        {"abcd", "YWJjZA=="},
        {std::string("ab\0cd", 5), "YWI="},  // a string's bytes end at a zero
        {"\xC3\xA9", "w6k="},                // UTF-8 bytes
    };
    for (const Case& c : cases) EXPECT_EQ(Encoded("base64_encode", c.text), c.base64) << c.text;
}

TEST(EncodingBuiltins, Base64DecodeStopsAtPaddingOrAForeignCharacter) {
    struct Case {
        const char* text;
        std::string bytes;
    };
    const Case cases[] = {
        {"YWJj", "abc"},       {"YWJj YWJj", "abc"},  // a space ends the text
        {"YWJj\nYWJj", "abc"},                        // so does a line break
        {"YQ==YWJj", "a"},                            // and the first "="
        {"YWJjZA", "abcd"},                           // a final group of two characters gives its byte
        {"YWJjZ", "abc"},                             // a lone last character gives nothing
        {"YWJjAGRl", "abc"},                          // the decoded bytes end at their first zero byte
        {"AGFi", ""},          {"*YWJj", ""},        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Encoded("base64_decode", c.text), c.bytes) << c.text;
}

TEST(EncodingBuiltins, StringDigests) {
    struct Case {
        const char* builtin;
        std::string text;
        const char* digest;
    };
    const Case cases[] = {
        {"md5_string_utf8", "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"md5_string_utf8", "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"sha1_string_utf8", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"sha1_string_utf8", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"sha1_string_utf8", std::string("abc\0def", 7), "a9993e364706816aba3e25717850c26c9cd0d89d"},
        // Two bytes a character, the second zero for ASCII: "a\0b\0c\0".
        {"sha1_string_unicode", "abc", "9f04f41a848514162050e3d68c1a7abb441dc2b5"},
        {"md5_string_unicode", "a\xC3\xA9", "f8e59cada67feb754dc8cc1b62d73a9a"},
        // U+1F600 is its low 16 bits, then its upper bits: 00 F6 01 00, not a surrogate pair.
        {"md5_string_unicode", "\xF0\x9F\x98\x80", "3a027bf5e5541e10f98dc576cc42b991"},
        {"sha1_string_unicode", "\xF0\x9F\x98\x80", "c7caa935d2910f33488d8a17bd12be06d29cee1c"},
        {"md5_string_unicode", "", "d41d8cd98f00b204e9800998ecf8427e"},
    };
    for (const Case& c : cases) EXPECT_EQ(Encoded(c.builtin, c.text), c.digest) << c.builtin << " " << c.text;
}

class EncodingFiles : public tw::testing::SaveAreaTest {};

TEST_F(EncodingFiles, FilesAreReadFromTheSaveAreaFirstThenTheBundle) {
    PutSave("both.txt", "saved");
    PutBundle("both.txt", "bundle");
    PutBundle("shipped.txt", "bundle");
    EXPECT_EQ(Text(Call("md5_file", {Str("both.txt")})), "536a056b710e94b16169efd17a4a657b");
    EXPECT_EQ(Text(Call("md5_file", {Str("shipped.txt")})), "94377c156735b39dfa4ac607234cb87c");
    EXPECT_EQ(Text(Call("md5_file", {Str("nowhere.txt")})), "");
    EXPECT_EQ(Text(Call("sha1_file", {Str("nowhere.txt")})), "");
}

TEST_F(EncodingFiles, WholeFilesAreHashedZeroBytesAndAllAcrossChunks) {
    std::string bytes;
    for (int i = 0; i < 5000; ++i) bytes += static_cast<char>((i * 7 + 3) & 255);
    PutSave("big.bin", bytes);
    PutBundle("big_bundle.bin", bytes);
    for (const char* name : {"big.bin", "big_bundle.bin"}) {
        EXPECT_EQ(Text(Call("md5_file", {Str(name)})), "33d9712cc5eb0bf18a41ed54a908e412") << name;
        EXPECT_EQ(Text(Call("sha1_file", {Str(name)})), "6c0a586b2761ee383bb0e7639c4ed091538442ea") << name;
    }
    PutSave("empty.bin", "");
    EXPECT_EQ(Text(Call("sha1_file", {Str("empty.bin")})), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

}  // namespace
