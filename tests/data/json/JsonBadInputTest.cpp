// Bad input: damaged and random texts through every JSON reader, and values nested too deep for
// the writers. Run under AddressSanitizer, a read outside the text or a native stack overflow fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/Json.h"
#include "data/JsonObject.h"
#include "data/JsonText.h"
#include "twvm/Array.h"
#include "twvm/Errors.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"

using namespace tw;

namespace {

// Seeds for the two tests that follow. No entry may be empty, as the bit flips take a remainder by
// the text's size.
const std::vector<std::string> kValid = {
    "{\"a\":[1,2,{\"b\":null}],\"c\":\"x\\u00e9\\ud83d\\ude00\\n\"}",
    "[1.5e300,-0,0.1,-2147483649,18446744073709551615,true,false,null]",
    "\"@i64@-ff$i64$\"",
    "[\"@@nan$$\",\"@@infinity$$\",\"@i64@$i64$\",\"@i64@ 0x7fffffffffffffff$i64$\"]",
    "  {\"k\" : {\"k\" : {\"k\" : [[], {}, [\"\\\"\\\\\\/\\b\\f\\r\\t\"]]}}}  ",
    "{\"dup\":1,\"dup\":[2],\"\":{}}",
    "123456789012345678901234567890",
};

// Each must give kNull and a cleared flag. "[1]]" holds a whole value before its fault, so a
// reader that stopped after the first value would accept it.
const std::vector<std::string> kInvalid = {
    "{\"a\":1,}", "[1,2", "{\"a\" 1}", "[01]", "[1e]", "[-]", "\"\\u12\"", "\"\\ud800\"", "{1:2}", "[NaN]",
    "[Infinity]", "tru", "nul", "[1]]", "\"unterminated", "[\"\x01\"]", "{\"a\":1}{", "// c\n1",
};

// Each reader over one text: the plain converter, json_parse's (markers decoded) and json_decode's.
// A text read as valid must also make valid JSON again through the writer.
void ReadEveryWay(const std::string& text) {
    PlainJsonConverter plain;
    bool valid = false;
    // This form gets a bare pointer and ends at the first zero byte, while the VXString below is
    // given the full size. Damage can make such bytes: a space, 0x20, with bit 5 flipped is 0.
    const twval value = ParseJsonText(text.c_str(), plain, &valid);
    if (valid) {
        const twval written = JS_JSON_stringify(value, kUndefined, kUndefined);
        if (const VXString* s = ValueToStringLeaf(written)) {
            bool again = false;
            ParseJsonText(s, plain, &again);
            EXPECT_TRUE(again) << text << " -> " << s->Text();
        }
    }
    // The results are dropped, since damaged text has no known answer. The calls only have to
    // return: an exception leaving them fails the test.
    VXString* s = VXString::FromView(text);
    F_JsonParse(nullptr, s, kUndefined, false);
    F_JsonDecode(BoxLeaf(s));
}

TEST(JsonBadInput, HandMadeTextsAreReadOrRefused) {
    PlainJsonConverter plain;
    for (const std::string& text : kValid) {
        // The flag starts at the opposite of the expected answer, here and in the next loop, so a
        // reader that left it untouched would fail.
        bool valid = false;
        ParseJsonText(text.c_str(), plain, &valid);
        EXPECT_TRUE(valid) << text;
        ReadEveryWay(text);
    }
    for (const std::string& text : kInvalid) {
        bool valid = true;
        EXPECT_EQ(ParseJsonText(text.c_str(), plain, &valid), kNull) << text;
        EXPECT_FALSE(valid) << text;
        ReadEveryWay(text);
    }
}

TEST(JsonBadInput, TruncatedFlippedAndRandomTexts) {
    // The fixed seed makes a failing text turn up again on the next run.
    std::mt19937 random(140);
    for (const std::string& text : kValid) {
        // Lengths run from 0 to size - 1, so the empty text is read here and the whole one is not.
        for (size_t n = 0; n < text.size(); n++) ReadEveryWay(text.substr(0, n));
        for (int i = 0; i < 300; i++) {
            std::string damaged = text;
            const int flips = 1 + static_cast<int>(random() % 3);
            // Two flips may hit the same bit and cancel, so a damaged text can still equal its
            // seed.
            for (int f = 0; f < flips; f++) damaged[random() % damaged.size()] ^= static_cast<char>(1 << (random() % 8));
            ReadEveryWay(damaged);
        }
    }
    const std::string alphabet = "[]{}\",:0123456789.eE+-\\utrfalsn @$";
    for (int i = 0; i < 3000; i++) {
        std::string text(1 + random() % 40, ' ');
        for (char& c : text) c = (random() % 4 == 0) ? static_cast<char>(random() % 256) : alphabet[random() % alphabet.size()];
        ReadEveryWay(text);
    }
}

// Nesting far deeper than the writers may recurse raises a RangeError from each of them.
TEST(JsonBadInput, WritersRefuseValuesNestedTooDeep) {
    constexpr int kDepth = 100000;
    VXArray* array = VXArray::Create(0, kArrayFillZero);
    CDS_List* list = CDS_List::Create();
    // Wrapping from the inside out needs no recursion here: the first array ends up innermost,
    // under 100000 others.
    for (int i = 0; i < kDepth; i++) {
        VXArray* outer = VXArray::Create(1, kArrayFillZero);
        outer->SetElement(0, BoxLeaf(array));
        array = outer;
        CDS_List* outerList = CDS_List::Create();
        outerList->Add(BoxLeaf(list), 2);
        list = outerList;
    }
    CDS_Map* map = CDS_Map::Create();
    map->Add(BoxCString("deep"), BoxLeaf(list), 2);
    // True only for a ScriptException whose value is an object named RangeError. A write that
    // returns gives false, and any other C++ exception passes through and fails the test.
    const auto raisesRangeError = [](auto write) {
        try {
            write();
        } catch (const ScriptException& e) {
            VXObjectBase* error = ValueToObjectOrNull(e.value);
            return error && std::string(ValueCString(error->OpGetByName("name"))) == "RangeError";
        }
        return false;
    };
    EXPECT_TRUE(raisesRangeError([&] { F_JsonStringify(BoxLeaf(array), false, kUndefined); }));
    EXPECT_TRUE(raisesRangeError([&] { JS_JSON_stringify(BoxLeaf(array), kUndefined, kUndefined); }));
    EXPECT_TRUE(raisesRangeError([&] { F_JsonEncode(map, true); }));
}

}  // namespace
