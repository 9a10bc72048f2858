// Bad input: damaged versions of every module of the case table, and pathological ones, each end with
// an accepted module or an error at a position inside the text, never a crash or a hang.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "wgsl/Wgsl.h"

namespace tw::wgsl {
namespace {

// xorshift64*: the same mutants on every run.
struct Random {
    // Must start non-zero: shifts and xors turn zero into zero, so a zero state would make Next
    // return 0 forever.
    uint64_t state;
    uint64_t Next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        // The product is only returned, not stored, so the state sequence itself stays a plain
        // xorshift.
        return state * 2685821657736338717ull;
    }
    // Yields a value in [0, n). For n == 0 it returns 0 instead of dividing by zero, so the caller
    // must make sure index 0 exists before using it.
    size_t Below(size_t n) { return n ? size_t(Next() % n) : 0; }
};

// Splits text into words, numbers, single punctuation and blanks, so mutations act on tokens.
std::vector<std::string> Pieces(const std::string& s) {
    // The pieces cover every byte of s once and in order, so joining them gives s back. "a.b += 1"
    // becomes "a.b", " ", "+", "=", " ", "1".
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        // Starting one past i means each piece has at least one character, so the loop always
        // advances.
        size_t j = i + 1;
        // The dot counts as a word character, which keeps "1.5" and "v.x" whole. The cast matters
        // because isalnum is undefined for negative char values, which bytes above 127 can be.
        auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; };
        if (word(s[i]))
            while (j < s.size() && word(s[j])) ++j;
        else if (std::isspace(static_cast<unsigned char>(s[i])))
            while (j < s.size() && std::isspace(static_cast<unsigned char>(s[j]))) ++j;
        out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// Entries go in whole, even those that are several tokens. Beside keywords and punctuation there
// are literals at or past numeric limits (2147483648i is one more than an i32 holds), huge array
// types, comment marks without a partner, and bytes that are not complete UTF-8.
const char* const kVocabulary[] = {
    "fn", "var", "let", "const", "override", "struct", "loop", "continuing", "break", "if", "else", "switch",
    "case", "default", "return", "for", "while", "discard", "{", "}", "(", ")", "[", "]", "<", ">", ">>", "<<",
    "=", "==", "&", "&&", "|", "||", "!", "~", "*", "-", "--", "++", ",", ";", ":", "->", "@", ".",
    "array", "ptr", "atomic", "vec4", "mat4x4", "f32", "i32", "u32", "bool", "texture_2d", "sampler",
    "@group(0) @binding(0)", "@builtin(position)", "@location(0)", "@vertex", "@fragment", "@compute",
    "@workgroup_size(4294967295)", "9223372036854775807", "18446744073709551616", "2147483648i", "4294967295u",
    "1e308", "1e39f", "0x1p-1074", "0.0", "-0", "array<f32, 4294967295>", "array<array<f32, 65536>, 65536>",
    "array<i32, 100000000>()", "textureSample", "workgroupBarrier()", "dpdx", "bitcast<f32>", "arrayLength",
    "break if", "_", "__x", "class", "/*", "*/", "//", "\xff", "\xc3", "\x01",
};

// Applies one to four edits to the piece list and joins it again. Each edit draws its position
// first, then its kind, from the shared generator, so adding or reordering a draw changes all
// later mutants.
std::string Mutate(const std::string& seed, Random& rng) {
    std::vector<std::string> p = Pieces(seed);
    int edits = 1 + int(rng.Below(4));
    for (int e = 0; e < edits; ++e) {
        // May equal p.size(), which is a valid place to insert (at the end) but not to read, so
        // the erase and duplicate cases clamp it to the last piece.
        size_t at = rng.Below(p.size() + 1);
        switch (rng.Below(6)) {
            case 0:
                if (!p.empty()) p.erase(p.begin() + std::ptrdiff_t(std::min(at, p.size() - 1)));
                break;
            case 1:
                // Puts a copy of the piece in front of itself. vector::insert has to cope with an
                // argument that is an element of the same vector.
                if (!p.empty()) p.insert(p.begin() + std::ptrdiff_t(at), p[std::min(at, p.size() - 1)]);
                break;
            case 2:
                // The two draws may come in either order, but a swap is symmetric, so the result
                // is the same. Equal indices leave the list unchanged.
                if (p.size() > 1) std::swap(p[rng.Below(p.size())], p[rng.Below(p.size())]);
                break;
            case 3: {
                std::string bytes;
                // One to four arbitrary bytes, so NUL and invalid UTF-8 can land in the middle of
                // the text.
                for (size_t n = 1 + rng.Below(4); n > 0; --n) bytes += char(rng.Below(256));
                p.insert(p.begin() + std::ptrdiff_t(at), bytes);
                break;
            }
            // Takes both 4 and 5, so a vocabulary insert is twice as likely as each other edit.
            default:
                p.insert(p.begin() + std::ptrdiff_t(at),
                         kVocabulary[rng.Below(sizeof kVocabulary / sizeof kVocabulary[0])]);
                break;
        }
    }
    std::string out;
    for (const std::string& s : p) out += s;
    return out;
}

// The ASSERT macros return from this helper only. A caller that wants to stop at the first failure
// has to ask HasFatalFailure itself.
void ExpectCleanVerdict(const std::string& source) {
    CheckResult r = Check(source);
    if (r.ok()) return;
    ASSERT_FALSE(r.diagnostics.empty()) << source;
    for (const Diagnostic& d : r.diagnostics) {
        ASSERT_GE(d.line, 1u) << source;
        // An offset equal to the size is allowed: an error at the end of the text points just past
        // the last byte.
        ASSERT_LE(d.offset, source.size()) << source;
        ASSERT_FALSE(d.message.empty()) << source;
    }
}

std::vector<std::string> Seeds() {
    std::ifstream in(WGSL_CASES_JSON);
    std::stringstream text;
    text << in.rdbuf();
    rapidjson::Document doc;
    doc.Parse(text.str().c_str());
    std::vector<std::string> seeds;
    // The explicit length keeps a source that contains a NUL from being cut short.
    for (const auto& c : doc["cases"].GetArray()) seeds.emplace_back(c["source"].GetString(), c["source"].GetStringLength());
    return seeds;
}

TEST(WgslFuzz, TenThousandMutantsEndInAVerdict) {
    std::vector<std::string> seeds = Seeds();
    // Needed before the mutation loop, where Below(0) would give 0 and index an empty vector.
    ASSERT_FALSE(seeds.empty());
    for (const std::string& s : seeds) ExpectCleanVerdict(s);
    Random rng{0x9E3779B97F4A7C15ull};
    for (int i = 0; i < 10000; ++i) {
        std::string mutant = Mutate(seeds[rng.Below(seeds.size())], rng);
        ExpectCleanVerdict(mutant);
        // Stops at the first bad mutant, whose text is already in the failure message.
        if (HasFatalFailure()) return;
    }
}

TEST(WgslFuzz, PathologicalModulesEndInAVerdict) {
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    // Covers deep nesting, very long tokens and sizes past 32 bits: 65536 * 65536 elements is
    // 2^32, and four members aligned to 2^30 end in a struct of 4 * 2^30 = 2^32 bytes. The length
    // of 20 passed with the "\0" text keeps the part after the NUL, which a plain C string would
    // lose.
    const std::vector<std::string> cases = {
        "fn f() { let x = " + repeat("(", 10000) + "1" + repeat(")", 10000) + "; }",
        "fn f() " + repeat("{", 10000) + repeat("}", 10000),
        "fn f() { " + repeat("if true { ", 10000) + repeat("}", 10000) + " }",
        "fn f() { " + repeat("loop { ", 10000) + repeat("}", 10000) + " }",
        "const x = " + repeat("vec2(", 10000) + "1" + repeat(")", 10000) + ";",
        "const x = " + repeat("!", 10000) + "true;",
        "const x = " + repeat("1 * ", 100000) + "1;",
        "alias A = " + repeat("array<", 10000) + "f32" + repeat(">", 10000) + ";",
        "const x = " + repeat("9", 100000) + ";",
        "const x = " + repeat("9", 100000) + ".0;",
        "const x = 0x" + repeat("f", 100000) + ";",
        "const x = 1e" + repeat("9", 1000) + ";",
        "const x = 0x1p" + repeat("9", 1000) + ";",
        "const " + repeat("a", 100000) + " = 1;",
        "var<private> a: array<f32, 4294967295>;",
        "var<private> a: array<array<f32, 65536>, 65536>;",
        "var<private> a: array<array<array<f32, 65536>, 65536>, 65536>;",
        "const a = array<i32, 100000000>();\nconst b = a[5];",
        "fn f() { var a = array<vec4f, 1000000>(); a[3] = vec4f(); }",
        "struct S { @size(4294967295) a: f32, b: f32 }",
        "struct S { @align(1073741824) a: f32, @align(1073741824) b: f32, @align(1073741824) c: f32, @align(1073741824) d: f32 }",
        "const x = array(" + repeat("1, ", 100000) + "1);",
        "/*" + repeat("/*", 10000),
        std::string("fn f() {}\0 trailing", 20),
        "\xef\xbb\xbf fn f() {}",
        repeat("fn f() {}\n", 2),
        [&] {
            // A chain of 2001 functions in which f0 calls f1 and so on to f2000, each calling one
            // that is declared after it.
            std::string s;
            for (int i = 0; i < 2000; ++i) s += "fn f" + std::to_string(i) + "() { f" + std::to_string(i + 1) + "(); }\n";
            return s + "fn f2000() {}";
        }(),
    };
    for (const std::string& s : cases) ExpectCleanVerdict(s);
}

}  // namespace
}  // namespace tw::wgsl
