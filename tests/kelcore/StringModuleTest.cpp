#include <fmt/format.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ScriptCalls.h"
#include "kelcore/KelString.h"
#include "twvm/Array.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

using namespace tw;
using namespace tw::test;

namespace {

class StringModule : public testing::Test {
protected:
    // What the call raised, or "<nothing raised>"; the language's own errors as "<name>:<message>".
    static std::string Raised(const char* name, std::vector<twval> args) {
        try {
            CallGlobal(name, std::move(args));
        } catch (const ScriptException& e) {
            if (ValueIsString(e.value)) return ValueCString(e.value);
            // Errors of the language's own kinds are error objects.
            if (VXObjectBase* error = ValueToObjectOrNull(e.value)) {
                return fmt::format("{}:{}", ValueCString(error->GetPropertyByName("name")),
                                   ValueCString(error->GetPropertyByName("message")));
            }
            return "<not a string>";
        }
        return "<nothing raised>";
    }

private:
    RecordErrors errors_;
};

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(StringModule, CaseMappingLeavesTheProcessLocaleAlone) {
    ASSERT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    EXPECT_EQ(TextOf(CallGlobal("string_upper", {Bytes("é")})), "É");
    EXPECT_EQ(TextOf(CallGlobal("string_lower", {Bytes("ÀÉ")})), "àé");
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    {
        // A locale that is not installed falls back to C.UTF-8 rather than to ASCII-only tables.
        ScopedEnv all("LC_ALL", "xx_YY.UTF-8");
        EXPECT_EQ(TextOf(CallGlobal("string_upper", {Bytes("éa")})), "ÉA");
    }
    {
        ScopedEnv all("LC_ALL", "POSIX");
        EXPECT_EQ(TextOf(CallGlobal("string_lower", {Bytes("É")})), "é");
    }
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
}

TEST(KelString, CaseLocaleNameFollowsTheCategoryOrder) {
    struct Case {
        const char* lcAll;
        const char* lcCtype;
        const char* lang;
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "C.UTF-8"},
        {"C", "de_DE.UTF-8", nullptr, "C.UTF-8"},
        {"POSIX", nullptr, nullptr, "C.UTF-8"},
        {"", "de_DE.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8"},
        {nullptr, nullptr, "tr_TR.UTF-8", "tr_TR.UTF-8"},
        {"sv_SE.UTF-8", "de_DE.UTF-8", "C", "sv_SE.UTF-8"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CaseLocaleName(c.lcAll, c.lcCtype, c.lang), c.expected)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcCtype ? c.lcCtype : "-") << " " << (c.lang ? c.lang : "-");
    }
}

TEST_F(StringModule, ResultsPastTheStringLimitRaiseRangeError) {
    const std::string tooLong = "RangeError:Invalid string length";
    EXPECT_EQ(Raised("string_repeat", {Bytes("ab"), BoxInt32(1 << 29 | 1)}), tooLong);
    EXPECT_EQ(Raised("string_repeat", {Bytes("abcdefgh"), BoxInt32(INT32_MAX)}), tooLong);
    EXPECT_EQ(Raised("string_format", {BoxDouble(1), BoxInt32(INT32_MAX), BoxInt32(0)}), tooLong);
    EXPECT_EQ(Raised("string_format", {BoxDouble(1), BoxInt32(0), BoxInt32(INT32_MAX)}), tooLong);
    // Wider than the old fixed buffer, well within the limit: the whole text.
    const twval wide = CallGlobal("string_format", {BoxDouble(-2.5), BoxInt32(400), BoxInt32(1)});
    const std::string text = TextOf(wide);
    EXPECT_EQ(text.size(), 402u);
    EXPECT_EQ(text.substr(text.size() - 4), "-2.5");
}

TEST(KelString, MalformedTextHasPositionsAndStaysInside) {
    struct Case {
        std::string text;
        int32_t length;
        std::string secondChar;
    };
    // A character is what the decoder steps over: a stray continuation or an impossible lead byte
    // is one of its own, a sequence cut short by the end stops there.
    const Case cases[] = {
        {"\x80\x80" "a", 3, "\x80"},
        {"\xFF" "b", 2, "b"},
        {"a\xC3", 2, "\xC3"},
        {"a\xE2\x82", 2, "\xE2\x82"},
        {std::string("a\xF0\0~~", 5), 2, "\xF0"},
        {std::string("ab\0~~", 5), 2, "b"},
    };
    for (const Case& c : cases) {
        const KelText text = MakeKelText(c.text.c_str(), c.text.size());
        EXPECT_EQ(CharCount(text), c.length) << c.text;
        EXPECT_EQ(CharAt(text, 2), c.secondChar) << c.text;
        EXPECT_EQ(CharAt(text, c.length + 1), "") << c.text;
    }
}

// Every built-in over malformed UTF-8, with NaN, infinities and numbers far outside 32 bits as
// its integers and reals. Under the sanitizers this finds any read outside a string; the text
// after an embedded NUL is "~", which no result may contain unless it is an argument itself.
// Argument kinds: S a string, V any value (a string here), I and R numbers, A a list of strings,
// B a flag, F a function.

struct Signature {
    const char* name;
    const char* kinds;
};

const Signature kBuiltins[] = {
    {"string_length", "S"},          {"string_pos", "SS"},          {"string_pos_ext", "SSI"},
    {"string_last_pos", "SS"},       {"string_last_pos_ext", "SSI"}, {"string_copy", "SII"},
    {"string_char_at", "SI"},        {"string_ord_at", "SI"},       {"string_byte_length", "S"},
    {"string_byte_at", "SI"},        {"string_set_byte_at", "SII"}, {"string_delete", "SII"},
    {"string_insert", "SSI"},        {"string_lower", "S"},         {"string_upper", "S"},
    {"string_repeat", "SI"},         {"string_letters", "S"},       {"string_digits", "S"},
    {"string_lettersdigits", "S"},   {"string_replace", "SSS"},     {"string_replace_all", "SSS"},
    {"string_count", "SS"},          {"string_hash_to_newline", "V"}, {"ord", "S"},
    {"chr", "I"},                    {"string_format", "VII"},      {"string_format", "RII"},
    {"ansi_char", "I"},
    {"string_trim_start", "SA"},     {"string_trim_end", "SA"},     {"string_trim", "SA"},
    {"string_trim", "S"},            {"string_starts_with", "SS"},  {"string_ends_with", "SS"},
    {"string_split", "SSBI"},        {"string_split_ext", "SABI"},  {"string_join", "SSSS"},
    {"string_join_ext", "SARR"},     {"string_concat", "SSS"},      {"string_concat_ext", "ARR"},
    {"string_foreach", "SFRR"},
};

const std::vector<std::string>& MalformedTexts() {
    static const std::vector<std::string> texts = {
        "",
        "\xC3",                          // a two-byte sequence cut short
        "a\xE2\x82",                     // three bytes cut short
        "\xF0\x9F\x98",                  // four bytes cut short
        "\x80\x80" "abc",                // stray continuation bytes
        "\xFF\xFE" "z",                  // bytes that lead nothing
        "\xC3\x29\xC3\xA9",              // é with a flipped bit, then é
        "\xE9t\xE9",                     // Latin-1
        std::string("ab\0~~", 5),        // embedded NUL
        std::string("\xC3\0~~", 4),      // a sequence cut short by an embedded NUL
        std::string("\xF0\x9F\0~~~", 6),
        "#\\#\xE0",
        "\xED\xA0\x80 \xF4\x90\x80\x80", // a surrogate and a code point past U+10FFFF
    };
    return texts;
}

const std::vector<twval>& NumberArguments() {
    static const std::vector<twval> numbers = {
        BoxDouble(std::numeric_limits<double>::quiet_NaN()),
        BoxDouble(std::numeric_limits<double>::infinity()),
        BoxDouble(-std::numeric_limits<double>::infinity()),
        BoxDouble(1e300),
        BoxDouble(-1e300),
        BoxDouble(4294967296.5),
        BoxInt32(INT32_MAX),
        BoxInt32(INT32_MIN),
        BoxDouble(0),
        BoxDouble(1),
        BoxDouble(2),
        BoxDouble(-1),
        BoxDouble(-2),
        BoxDouble(3.7),
        BoxDouble(9),
    };
    return numbers;
}

bool HoldsSentinel(twval result, const std::vector<twval>& args) {
    for (const twval& a : args)
        if (a == result) return false;  // an argument passed back as it is
    if (ValueIsString(result)) return ValueToStringLeaf(result)->View().find('~') != std::string_view::npos;
    if (VXArray* array = ValueAs<VXArray>(result)) {
        for (uint64_t i = 0; i < array->Length(); i++)
            if (HoldsSentinel(array->Get(i), args)) return true;
    }
    return false;
}

TEST_F(StringModule, MalformedTextAndWildNumbersReadNothingPastTheText) {
    const twval callback = CurrentThread().globalObject->GetPropertyByName("string_length");
    std::vector<twval> texts;
    for (const std::string& t : MalformedTexts()) texts.push_back(Bytes(t));
    const twval plain = Bytes("a\xC3\xA9");

    int64_t calls = 0;
    for (const Signature& builtin : kBuiltins) {
        for (const twval& text : texts) {
            for (const twval& number : NumberArguments()) {
                // Each text in the first string argument with a plain one after it, and the other way round.
                for (int order = 0; order < 2; order++) {
                    std::vector<twval> args;
                    int strings = 0;
                    for (const char* k = builtin.kinds; *k; k++) {
                        const bool textHere = (*k == 'S' || *k == 'V' || *k == 'A') && (strings++ == 0) == (order == 0);
                        const twval pick = textHere ? text : plain;
                        switch (*k) {
                            case 'S':
                            case 'V': args.push_back(pick); break;
                            case 'A': args.push_back(ArrayValue({pick, plain})); break;
                            case 'I':
                            case 'R': args.push_back(number); break;
                            case 'B': args.push_back(kTrue); break;
                            case 'F': args.push_back(callback); break;
                        }
                    }
                    twval result = kUndefined;
                    try {
                        result = CallGlobal(builtin.name, args);
                    } catch (const ScriptException&) {
                        continue;  // a refusal is fine; reading outside is not
                    }
                    calls++;
                    // chr and ansi_char make their bytes from numbers alone.
                    const bool readsText = std::string_view(builtin.kinds).find_first_of("SVA") != std::string_view::npos;
                    EXPECT_FALSE(readsText && HoldsSentinel(result, args))
                        << builtin.name << " gave text from past a NUL for " << ValueCString(text);
                }
            }
        }
    }
    EXPECT_GT(calls, 0);
}

TEST_F(StringModule, ByteViewsSeeTheStoredBytes) {
    const twval embedded = Bytes(std::string("ab\0cd", 5));
    EXPECT_EQ(CallGlobal("string_byte_length", {embedded}), BoxDouble(5));
    EXPECT_EQ(CallGlobal("string_length", {embedded}), BoxDouble(2));
    // The byte view stops at the NUL too: past it is the last byte before it.
    EXPECT_EQ(CallGlobal("string_byte_at", {embedded, BoxInt32(4)}), BoxDouble('b'));
    EXPECT_EQ(Raised("string_set_byte_at", {embedded, BoxInt32(4), BoxInt32(65)}),
              "0:string_set_byte_at : index beyond end of string");
    EXPECT_EQ(CallGlobal("string_byte_at", {Bytes(""), BoxInt32(1)}), BoxDouble(0));
}

}  // namespace
