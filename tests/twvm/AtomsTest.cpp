#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Thrown.h"
#include "twvm/Atoms.h"
#include "twvm/Errors.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"

using namespace tw;

namespace {

char gWritableName[] = "writable-global-name";

std::string RaisedText(const twval& key) {
    try {
        ValueToAtom(key);
    } catch (const ScriptException& e) {
        return tw::test::ThrownText(e.value);
    }
    return "<no error>";
}

TEST(Atoms, InterningIsStable) {
    uint32_t x = InternAtom("x");
    EXPECT_EQ(InternAtom("x"), x);
    EXPECT_STREQ(AtomName(x), "x");
    uint32_t empty = InternAtom("");
    EXPECT_STREQ(AtomName(empty), "");
    EXPECT_NE(empty, x);

    // The table keeps its own copy of a name that may change: on the heap, in a writable global
    // (which lies in the program's image too) and on the stack. Only literals are kept in place.
    std::string temp = "temporary-name";
    char local[] = "stack-buffer-name";
    struct Case {
        char* text;
        const char* original;
    };
    const std::string globalOriginal = gWritableName;
    for (const Case& c : {Case{temp.data(), "temporary-name"}, Case{gWritableName, globalOriginal.c_str()},
                          Case{local, "stack-buffer-name"}}) {
        SCOPED_TRACE(c.original);
        const std::string original = c.original;
        uint32_t t = InternAtom(c.text);
        c.text[0] = '#';
        EXPECT_EQ(AtomName(t), original);
        EXPECT_EQ(LookupAtom(original.c_str()), t);
    }
    const char* literal = "a-literal-name";
    EXPECT_STREQ(AtomName(InternAtom(literal)), "a-literal-name");
}

TEST(Atoms, LookupDoesNotGrowTheTable) {
    AtomTable table;
    table.Intern("a");
    EXPECT_EQ(table.Lookup("never-interned"), std::nullopt);
    EXPECT_EQ(table.Count(), 1u);
}

TEST(Atoms, ManyNamesSurviveGrowth) {
    AtomTable table;
    for (int i = 0; i < 5000; i++) EXPECT_EQ(table.Intern(("n" + std::to_string(i)).c_str()), static_cast<uint32_t>(i));
    for (int i = 0; i < 5000; i++) EXPECT_EQ(table.Lookup(("n" + std::to_string(i)).c_str()), static_cast<uint32_t>(i));
}

// Names of every shape the index meets (empty, one byte, longer than a name block, sharing long
// prefixes), enough that it grows twice and probe runs wrap past the end of the slot array: each
// is found again under its own atom, and names never interned are not found.
TEST(Atoms, IndexFindsEveryNameAcrossGrowthAndWraparound) {
    AtomTable table;
    std::vector<std::string> names = {"", "a", std::string(5000, 'L'), std::string(5000, 'L') + "!"};
    for (int i = 0; i < 20000; i++) names.push_back((i % 2 ? "shared/prefix/of/some/length/" : "") + std::to_string(i));
    std::vector<uint32_t> atoms;
    for (const std::string& n : names) atoms.push_back(table.Intern(n.c_str()));
    for (size_t i = 0; i < names.size(); i++) {
        ASSERT_EQ(atoms[i], static_cast<uint32_t>(i)) << names[i].substr(0, 40);
        EXPECT_EQ(table.Intern(names[i].c_str()), atoms[i]);
        EXPECT_EQ(table.Lookup(names[i].c_str()), atoms[i]);
        EXPECT_EQ(table.Name(atoms[i]), names[i]);
    }
    EXPECT_EQ(table.Lookup("20000"), std::nullopt);
    EXPECT_EQ(table.Lookup(std::string(4999, 'L').c_str()), std::nullopt);
    EXPECT_EQ(table.Count(), names.size());
}

TEST(Atoms, UnknownAtomName) {
    EXPECT_STREQ(AtomName(0xfffffff0u), "<unknown variable>");
    EXPECT_STREQ(AtomName(static_cast<uint32_t>(-1)), "<unknown variable>");
}

TEST(Atoms, Symbols) {
    AtomTable table;
    EXPECT_STREQ(table.Name(table.NewSymbol()), "@@Symbol@@0");
    EXPECT_STREQ(table.Name(table.NewSymbol()), "@@Symbol@@1");

    uint32_t s = NewSymbolAtom();
    EXPECT_TRUE(AtomIsSymbol(s));
    EXPECT_FALSE(AtomIsSymbol(InternAtom("@@Symbol@")));
    EXPECT_FALSE(AtomIsSymbol(InternAtom("x@@Symbol@@1")));
    EXPECT_TRUE(AtomIsSymbol(InternAtom("@@Symbol@@")));  // ten characters: the prefix alone counts
}

TEST(Atoms, ToIndex) {
    struct Case {
        const char* name;
        std::optional<int64_t> index;
    };
    const Case cases[] = {
        {"12", 12},
        {"12abc", 12},
        {"  7", 7},
        {"-1", -1},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"99999999999999999999", INT64_MAX},  // saturates
        {"+5", 5},
        {"\t3", 3},
        {"@@Symbol@@3", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(AtomToIndex(InternAtom(c.name)), c.index) << c.name;
    // Asked again once later names were interned: the same answers.
    for (const Case& c : cases) EXPECT_EQ(AtomToIndex(InternAtom(c.name)), c.index) << c.name;
    // An atom beyond the table names "<unknown variable>".
    EXPECT_EQ(AtomToIndex(InternAtom("last") + 1000000), std::nullopt);
}

TEST(Atoms, FromInteger) {
    EXPECT_STREQ(AtomName(InternAtomFromValue(-42)), "-42");
    EXPECT_STREQ(AtomName(InternAtomFromValue(INT64_MIN)), "-9223372036854775808");
}

TEST(Atoms, ValueToAtom) {
    struct Case {
        twval key;
        const char* name;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {BoxDouble(3.0), "3"},
        {BoxDouble(-0.0), "0"},
        {BoxDouble(-9223372036854775808.0), "-9223372036854775808"},
        // Beyond the int64 range the number's own text names the key (no out-of-range cast).
        {BoxDouble(9223372036854775808.0), "9.223372036854776e+18"},
        {BoxDouble(1e300), "1e+300"},
        {BoxDouble(inf), "inf"},
        {kTrue, "1"},
        {kFalse, "0"},
        {BoxInt32(-5), "-5"},
        {BoxInt64(1ll << 40), "1099511627776"},
        {BoxCString("name"), "name"},
    };
    for (const Case& c : cases) EXPECT_STREQ(AtomName(ValueToAtom(c.key)), c.name) << c.name;

    uint32_t sym = NewSymbolAtom();
    EXPECT_EQ(ValueToAtom(BoxSymbol(sym, "d")), sym);
}

TEST(Atoms, ValueToAtomRejectsNonKeys) {
    const twval bad[] = {BoxDouble(1.5),  BoxDouble(std::nan("")),  kNull,           kUndefined, kUnset,
                         BoxPtr(nullptr), BoxBigInt(BigIntValue{}), BoxHandle(1, 20)};
    for (const twval& v : bad) EXPECT_EQ(RaisedText(v), "Invalid symbol type") << std::hex << v.bits;
}

TEST(Atoms, CommonAtoms) {
    InitCommonAtoms();
    EXPECT_STREQ(AtomName(gAtomLength), "length");
    EXPECT_STREQ(AtomName(gAtomCallee), "callee");
    EXPECT_STREQ(AtomName(gAtomDispose), "dispose");
    EXPECT_STREQ(AtomName(gAtomClosure), "@@Closure@@");
}

}  // namespace
