// The list and map built-ins and the kinds' shared model, called as scripts call them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "base/Well512.h"
#include "data/ArrayValues.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "kelcore/ConsoleStringify.h"
#include "twvm/Array.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

using namespace tw;

namespace {

twval S(const char* text) { return BoxCString(text); }
twval N(double d) { return BoxDouble(d); }

// Looks the built-in up as a property of the global object and invokes it with undefined as self.
// `args` is held by value, so the array passed on lives until the call returns.
twval Call(const char* name, std::vector<twval> args = {}) {
    const twval f = CurrentThread().globalObject->GetPropertyByName(name);
    return InvokeFunction(kUndefined, f, static_cast<int32_t>(args.size()), args.data());
}

// The text of the error a call raises, or "<nothing raised>".
std::string Raised(const char* name, std::vector<twval> args) {
    // Catches script errors alone; any other exception leaves the function and fails the test. The
    // marker returned when nothing was raised contains none of the fragments the tests search for,
    // so a missing error fails those checks too.
    try {
        Call(name, std::move(args));
    } catch (const ScriptException& e) {
        return ArgToString(e.value)->Copy();
    }
    return "<nothing raised>";
}

// A value's text, numbers in their shortest form.
std::string Show(const twval& v) {
    // Reals are printed with %g, which keeps six significant digits: 1 shows as "1" and
    // 3.000000001 as "3". Compare such values directly where the difference matters.
    if (!ValueIsDouble(v)) return ConsoleText(v);
    char text[32];
    std::snprintf(text, sizeof text, "%g", ValueDouble(v));
    return text;
}

// A list's values as text, one after another.
std::string ListText(const twval& list) {
    std::string text;
    const double n = ArgToReal(Call("ds_list_size", {list}));
    for (int32_t i = 0; i < n; ++i) text += (i ? "," : "") + Show(Call("ds_list_find_value", {list, BoxInt32(i)}));
    return text;
}

// The keys of a map in the order of a find_first / find_next walk.
std::string WalkKeys(const twval& map) {
    std::string text;
    // Each step passes the previous key back to find_next, and the undefined given after the last
    // key ends the walk.
    for (twval key = Call("ds_map_find_first", {map}); key != kUndefined; key = Call("ds_map_find_next", {map, key}))
        text += (text.empty() ? "" : ",") + ConsoleText(key);
    return text;
}

// Adds the keys "a" to "h" in that order, each with its character code as the value, so "a" holds
// 97. `createArgs` goes to ds_map_create, which lets a test vary how the map is created.
twval MapOfLetters(std::vector<twval> createArgs) {
    const twval map = Call("ds_map_create", std::move(createArgs));
    for (char c = 'a'; c <= 'h'; ++c) {
        const char key[2] = {c, 0};
        Call("ds_map_add", {map, S(key), N(c)});
    }
    return map;
}

// ds_set_precision changes the global DsEpsilon, so it is put back after each test; otherwise a
// precision set in one test would alter the comparisons of the next.
class DsListMap : public ::testing::Test {
protected:
    void TearDown() override { DsEpsilon = 1e-08; }
};

TEST_F(DsListMap, WrongKindAndDestroyedArgumentsRaiseArgumentErrors) {
    const twval list = Call("ds_list_create");
    const twval map = Call("ds_map_create");
    // The handle is kept after the destroy. Using it must give the invalid reference error, which
    // differs from the type error for a live structure of the wrong kind.
    const twval dead = Call("ds_map_create");
    Call("ds_map_destroy", {dead});
    const std::string wrongKind = Raised("ds_map_add", {list, S("k"), N(1)});
    EXPECT_NE(wrongKind.find("'map'"), std::string::npos) << wrongKind;
    EXPECT_NE(wrongKind.find("type error"), std::string::npos) << wrongKind;
    const std::string destroyed = Raised("ds_map_size", {dead});
    EXPECT_NE(destroyed.find("Invalid reference to RuntimeObject"), std::string::npos) << destroyed;
    // Tries each of the five built-ins with four values that are no structure at all. The extra
    // kTrue is the direction that ds_list_sort takes as its second argument.
    for (const char* name : {"ds_list_size", "ds_list_sort", "ds_list_write", "ds_map_find_first", "ds_map_write"})
        for (const twval& bad : {N(3), kUndefined, S("x"), BoxObject(NewEmptyObject())})
            EXPECT_NE(Raised(name, {bad, kTrue}).find("type error"), std::string::npos) << name;
    // The message names the argument at fault, also when it is not the first one.
    EXPECT_NE(Raised("ds_map_add_list", {map, S("k"), map}).find("'val'"), std::string::npos);
    EXPECT_NE(Raised("ds_map_keys_to_array", {map, kUndefined}).find("'array'"), std::string::npos);
    EXPECT_NE(Raised("ds_list_copy", {list, dead}).find("'src'"), std::string::npos);
}

TEST_F(DsListMap, ExistsTellsKindAndLife) {
    const twval list = Call("ds_list_create");
    // The same list as an object instead of a reference. Both forms must be accepted, and both
    // must stand for one list.
    const twval wrapper = BoxObject(ArgToObject(list));
    struct Case {
        twval value;
        int32_t type;
        bool exists;
    };
    const Case cases[] = {
        {list, 2, true}, {wrapper, 2, true},       {list, 1, false},     {list, 0, false},
        {list, 7, false}, {N(3), 2, false},        {kUndefined, 1, false},
    };
    // A wrong kind number, an unknown one such as 7, or a value that is no structure answers
    // false; ds_exists raises for none of them.
    for (const Case& c : cases) EXPECT_EQ(Call("ds_exists", {c.value, BoxInt32(c.type)}), BoxBool(c.exists)) << c.type;
    // Destroying the list through the wrapper ends it for the plain reference as well.
    Call("ds_list_destroy", {wrapper});
    EXPECT_EQ(Call("ds_exists", {list, BoxInt32(2)}), kFalse);
    EXPECT_EQ(ConsoleText(Call("ds_exists", {N(1), CurrentThread().globalObject->GetPropertyByName("ds_type_map")})),
              "false");
}

TEST_F(DsListMap, StoredValuesCompareWithTheDsEpsilon) {
    const twval list = Call("ds_list_create");
    // The indexes expected below refer to these five values: null at 0, 1 at 1, the int32 at 2,
    // 3.000000001 at 3 and "12abc" at 4.
    Call("ds_list_add", {list, kNull, N(1), BoxInt32(16777217), N(3.000000001), S("12abc")});
    struct Case {
        double precision;
        twval sought;
        double index;
    };
    // 16777217 is 2^24 + 1, which a float cannot hold; it rounds to 16777216 and therefore
    // matches. 3 and 3.000000001 differ by 1e-9, which is inside 1e-08 but not inside 0. With -0.5
    // the limit is 0.5, and 1.4 is 0.4 away from the 1 at index 1.
    const Case cases[] = {
        {1e-08, kNull, -1},           // a stored null is never found
        {1e-08, N(16777216), 2},      // int32 against a real in single precision
        {1e-08, N(3), 3},             // within the epsilon
        {1e-08, N(12), 4},            // a string reads as its leading number
        {1e-08, S("abc"), -1},        //
        {-0.5, N(1.4), 1},            // the precision is its absolute value
        {0, N(3), -1},                // and 0 makes numbers exact
    };
    for (const Case& c : cases) {
        Call("ds_set_precision", {N(c.precision)});
        EXPECT_EQ(ArgToReal(Call("ds_list_find_index", {list, c.sought})), c.index) << ConsoleText(c.sought);
    }
}

TEST_F(DsListMap, ListEdits) {
    test::LogCapture log(log::kInfo);
    const twval list = Call("ds_list_create");
    // Setting past the end grows the list: index 5 of an empty list makes six entries, the five
    // before it filled with the real 0.
    Call("ds_list_set", {list, BoxInt32(5), S("v")});
    EXPECT_EQ(ListText(list), "0,0,0,0,0,v");
    EXPECT_TRUE(ValueIsDouble(Call("ds_list_find_value", {list, BoxInt32(0)})));
    Call("ds_list_set", {list, BoxInt32(-1), S("w")});
    EXPECT_EQ(log.Take(), "LIST index is negative (-1)\n");
    Call("ds_list_insert", {list, BoxInt32(7), S("x")});  // count + 1: nothing
    // An index equal to the count, here 6, appends. The list then has seven entries, so index 7 in
    // the next two calls lies outside and changes nothing.
    Call("ds_list_insert", {list, BoxInt32(6), S("end")});
    Call("ds_list_replace", {list, BoxInt32(7), S("x")});
    Call("ds_list_delete", {list, BoxInt32(7)});
    // Deleting index 0 moves the later entries down by one, so the replace that follows hits what
    // was the second 0.
    Call("ds_list_delete", {list, BoxInt32(0)});
    Call("ds_list_replace", {list, BoxInt32(0), N(1)});
    EXPECT_EQ(ListText(list), "1,0,0,0,v,end");
    EXPECT_EQ(Call("ds_list_find_value", {list, BoxInt32(-1)}), kUndefined);
    EXPECT_EQ(Call("ds_list_find_value", {list, BoxInt32(6)}), kUndefined);
    EXPECT_EQ(Call("ds_list_mark_as_list", {list, BoxInt32(6)}), kUndefined);
    // Index INT32_MAX would need 2^31 entries, one more than an int32 can count. The call raises,
    // and the size stays 6.
    EXPECT_NE(Raised("ds_list_set", {list, BoxInt32(INT32_MAX), N(1)}).find("too large"), std::string::npos);
    EXPECT_EQ(ArgToReal(Call("ds_list_size", {list})), 6);
}

TEST_F(DsListMap, SortCarriesMarksAndCopyOntoItselfKeepsTheList) {
    const twval list = Call("ds_list_create");
    Call("ds_list_add", {list, N(1), N(3), N(2)});
    // Marking returns the value at the index, here 3; for an index outside the list it returns
    // undefined.
    EXPECT_EQ(Call("ds_list_mark_as_map", {list, BoxInt32(1)}), N(3));
    Call("ds_list_sort", {list, kFalse});
    EXPECT_EQ(ListText(list), "3,2,1");
    // The mark belongs to the entry and not to the index. The 3 was marked at index 1, and the
    // mark follows it to 0 in the descending sort and to 2 in the ascending one.
    EXPECT_EQ(Call("ds_list_is_map", {list, BoxInt32(0)}), kTrue);
    EXPECT_EQ(Call("ds_list_is_list", {list, BoxInt32(0)}), kFalse);
    Call("ds_list_sort", {list, kTrue});
    EXPECT_EQ(Call("ds_list_is_map", {list, BoxInt32(2)}), kTrue);
    // Copying a list onto itself must not empty it before its entries are read. A copy into
    // another list takes the marks along, as the last check shows.
    Call("ds_list_copy", {list, list});
    EXPECT_EQ(ListText(list), "1,2,3");
    const twval copy = Call("ds_list_create");
    Call("ds_list_copy", {copy, list});
    EXPECT_EQ(Call("ds_list_is_map", {copy, BoxInt32(2)}), kTrue);
}

// Under a comparison that is no order the sort must still stay inside the list (run under ASan).
TEST_F(DsListMap, SortOfMixedValuesStaysInBounds) {
    CDS_List* list = CDS_List::Create();
    // A small generator with a fixed start makes the same list on every run and leaves
    // ScriptRandom alone; the unsigned arithmetic wraps by definition.
    uint32_t seed = 7;
    const twval kinds[] = {N(std::nan("")), S("abc"), S("12"), kUndefined, kNull, BoxInt32(4), kTrue, S("")};
    for (int32_t i = 0; i < 3000; ++i) {
        seed = seed * 1103515245 + 12345;
        // About a third of the entries are ordinary numbers from 0 to 99. The rest come from the
        // eight kinds, among them NaN and strings without a number.
        list->Add((seed >> 16) % 3 == 0 ? N((seed >> 8) % 100) : kinds[(seed >> 16) % 8], 0);
    }
    list->Sort(true);
    list->Sort(false);
    // No order can be expected of these values, so the size is the one result checked; a step
    // outside the list is for AddressSanitizer to report.
    EXPECT_EQ(list->Size(), 3000);
}

TEST_F(DsListMap, ShuffleDrawsSixteenTimesPerEntry) {
    const twval list = Call("ds_list_create");
    // The state before any shuffle. Shuffling an empty list must draw nothing, so the state still
    // equals this copy byte for byte.
    const Well512State saved = ScriptRandom;
    Call("ds_list_shuffle", {list});
    EXPECT_EQ(std::memcmp(&saved, &ScriptRandom, sizeof saved), 0);
    Call("ds_list_add", {list, S("only")});
    Call("ds_list_shuffle", {list});
    // Replays the draws from the saved state. The first swap makes that state the live one,
    // sixteen draws advance it, and the second swap puts back what the shuffle left behind, so
    // `expected` and ScriptRandom can be compared. A draw below 1 can only give 0, but it still
    // moves the generator on.
    Well512State expected = saved;
    std::swap(expected, ScriptRandom);
    for (int i = 0; i < 16; ++i) RandomIntBelow(1);
    std::swap(expected, ScriptRandom);
    EXPECT_EQ(std::memcmp(&expected, &ScriptRandom, sizeof saved), 0);
    EXPECT_EQ(ListText(list), "only");
}

TEST_F(DsListMap, MapOrderFollowsTheKeyHashes) {
    // The order depends on the key hashes and on how the map was created: the same eight keys walk
    // differently after ds_map_create(1). Scripts can see this order, so a change to the hash or
    // to the placing of entries breaks these texts.
    EXPECT_EQ(WalkKeys(MapOfLetters({})), "b,h,f,d,g,c,e,a");
    EXPECT_EQ(WalkKeys(MapOfLetters({BoxInt32(1)})), "a,b,c,h,d,e,f,g");
    const twval map = MapOfLetters({});
    // "a" ends the walk and "b" starts it. Stepping beyond either end, or on from a key that is
    // not in the map, gives undefined.
    EXPECT_EQ(ConsoleText(Call("ds_map_find_last", {map})), "a");
    EXPECT_EQ(ConsoleText(Call("ds_map_find_previous", {map, S("h")})), "b");
    EXPECT_EQ(Call("ds_map_find_previous", {map, S("b")}), kUndefined);
    EXPECT_EQ(Call("ds_map_find_next", {map, S("a")}), kUndefined);
    EXPECT_EQ(Call("ds_map_find_next", {map, S("z")}), kUndefined);
    // The array already has three elements, and the keys are appended after them: 3 + 8 = 11, with
    // the first key of the walk at index 3. The call returns the same array.
    VXArray* keys = VXArray::Create(3);
    EXPECT_EQ(Call("ds_map_keys_to_array", {map, BoxLeaf(keys)}), BoxLeaf(keys));
    EXPECT_EQ(keys->Length(), 11u);
    EXPECT_EQ(ConsoleText(keys->Get(3)), "b");
    // Without an array argument a new one is made. Its values follow the order of the walk, so
    // index 7 belongs to the last key, "a".
    VXArray* values = ValueToArray(Call("ds_map_values_to_array", {map}));
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(ArgToReal(values->Get(7)), 'a');
    // Removing a key leaves the others in their order, and removing one that is not there does
    // nothing.
    Call("ds_map_delete", {map, S("f")});
    Call("ds_map_delete", {map, S("nothing")});
    EXPECT_EQ(WalkKeys(map), "b,h,d,g,c,e,a");
    Call("ds_map_clear", {map});
    EXPECT_EQ(Call("ds_map_find_first", {map}), kUndefined);
    EXPECT_EQ(Call("ds_map_empty", {map}), kTrue);
}

TEST_F(DsListMap, MapKeys) {
    const twval map = Call("ds_map_create");
    EXPECT_EQ(Call("ds_map_add", {map, S("k"), N(1)}), kTrue);
    // Adding an existing key returns false and keeps the old value, here 1.
    EXPECT_EQ(Call("ds_map_add", {map, S("k"), N(2)}), kFalse);
    EXPECT_EQ(Call("ds_map_find_value", {map, S("k")}), N(1));
    Call("ds_map_add", {map, N(1), S("one")});
    Call("ds_map_add", {map, N(0), S("zero")});
    Call("ds_map_add", {map, N(5), S("five")});
    struct Case {
        twval key;
        bool exists;
    };
    // true and the int32 1 reach the entry stored under the real 1, but the string "1" does not.
    // The key -0.0 misses the entry for 0, although the two compare equal as doubles.
    const Case cases[] = {{kTrue, true}, {BoxInt32(1), true}, {S("1"), false}, {N(-0.0), false}, {S("5"), false}};
    for (const Case& c : cases) EXPECT_EQ(Call("ds_map_exists", {map, c.key}), BoxBool(c.exists)) << ConsoleText(c.key);
    // Storing has to hash the key, and null cannot be turned into the number this needs.
    EXPECT_EQ(Raised("ds_map_add", {map, kNull, N(1)}), "Error: REAL argument is null");
    EXPECT_EQ(Raised("ds_map_find_next", {map, kNull}), "<nothing raised>");  // the walk does not hash
    EXPECT_EQ(Call("ds_map_find_previous", {map, kNull}), kUndefined);
    // find_next compares by value: the string 5 stops at the number 5.
    const twval after5 = Call("ds_map_find_next", {map, N(5)});
    EXPECT_EQ(Call("ds_map_find_next", {map, S("5")}), after5);

    const twval small = Call("ds_map_create");
    Call("ds_map_add", {small, N(1), S("one")});
    // Setting through an equal key replaces the stored key along with the value: the map still has
    // one entry, but its key is now true.
    Call("ds_map_set", {small, kTrue, S("yes")});
    EXPECT_EQ(Call("ds_map_find_first", {small}), kTrue);
    EXPECT_EQ(ArgToReal(Call("ds_map_size", {small})), 1);
    // Replace stores the value either way; its result tells whether the key was there before. The
    // first call adds "new" and returns false, the second changes 2 to 3 and returns true.
    EXPECT_EQ(Call("ds_map_replace", {small, S("new"), N(2)}), kFalse);
    EXPECT_EQ(Call("ds_map_replace", {small, S("new"), N(3)}), kTrue);
    EXPECT_EQ(Call("ds_map_find_value", {small, S("new")}), N(3));
}

TEST_F(DsListMap, NestedMarksAndCopies) {
    const twval map = Call("ds_map_create");
    const twval inner = Call("ds_list_create");
    const twval innerMap = Call("ds_map_create");
    EXPECT_EQ(Call("ds_map_add_list", {map, S("l"), BoxObject(ArgToObject(inner))}), kTrue);
    EXPECT_EQ(Call("ds_map_add_map", {map, S("m"), innerMap}), kTrue);
    EXPECT_EQ(Call("ds_map_find_value", {map, S("l")}), inner);  // the reference, not the wrapper
    EXPECT_EQ(Call("ds_map_is_list", {map, S("l")}), kTrue);
    EXPECT_EQ(Call("ds_map_is_map", {map, S("m")}), kTrue);
    EXPECT_EQ(Call("ds_map_is_list", {map, S("missing")}), kFalse);
    // Replacing also changes the mark: "l" goes from list to map here, and back to list two calls
    // later.
    EXPECT_EQ(Call("ds_map_replace_map", {map, S("l"), innerMap}), kTrue);
    EXPECT_EQ(Call("ds_map_is_map", {map, S("l")}), kTrue);
    Call("ds_map_replace_list", {map, S("l"), inner});
    // Copying a map onto itself keeps both entries and their marks.
    Call("ds_map_copy", {map, map});
    EXPECT_EQ(Call("ds_map_is_list", {map, S("l")}), kTrue);
    EXPECT_EQ(ArgToReal(Call("ds_map_size", {map})), 2);
    // The copy walks in the source's order even though this map was created with a size of its
    // own. The marks stay behind, whereas ds_list_copy takes them along.
    const twval copy = Call("ds_map_create", {BoxInt32(2)});
    Call("ds_map_copy", {copy, map});
    EXPECT_EQ(WalkKeys(copy), WalkKeys(map));
    EXPECT_EQ(Call("ds_map_is_list", {copy, S("l")}), kFalse);
    EXPECT_EQ(ConsoleText(inner), "@ref ds_list");
    EXPECT_EQ(ConsoleText(innerMap), "@ref ds_map");
}

TEST_F(DsListMap, TextForms) {
    const twval list = Call("ds_list_create");
    EXPECT_EQ(ConsoleText(Call("ds_list_write", {list})), "2E01000000000000");
    Call("ds_list_add", {list, N(1), S("ab")});
    EXPECT_EQ(ConsoleText(Call("ds_list_write", {list})), "2E0100000200000001000000000000000000F03F02000000020000006162");
    // Marks do not survive the text form: index 0 reads back unmarked.
    Call("ds_list_mark_as_map", {list, BoxInt32(0)});
    // These three kinds come back changed: true as the number 1, null and the nested list as
    // undefined.
    Call("ds_list_add", {list, kTrue, kNull, list});
    const twval back = Call("ds_list_create");
    Call("ds_list_read", {back, Call("ds_list_write", {list})});
    EXPECT_EQ(ListText(back), "1,ab,1,undefined,undefined");
    EXPECT_EQ(Call("ds_list_is_map", {back, BoxInt32(0)}), kFalse);
    Call("ds_list_read", {back, S("66000000")});  // a stack's text: the list stays
    EXPECT_EQ(ArgToReal(Call("ds_list_size", {back})), 5);
    // This text is accepted, so the five old entries go although no new one is read, while the
    // text of another kind above left them in place.
    Call("ds_list_read", {back, S("2e010000 02000000")});
    EXPECT_EQ(ArgToReal(Call("ds_list_size", {back})), 0);
    Call("ds_list_read", {back, S("2D0100000200000004000000050000000100000000000000000000F03F")});
    EXPECT_EQ(ListText(back), "undefined,undefined");  // the old format stops at an int32
    // The count in the text does not decide the size of the list, which ends at 4096 entries.
    Call("ds_list_read", {back, S("2E010000FFFFFF7F0100000000000000000000F03F")});  // count 2^31 - 1
    EXPECT_EQ(ArgToReal(Call("ds_list_size", {back})), 4096);

    const twval map = Call("ds_map_create");
    EXPECT_EQ(ConsoleText(Call("ds_map_write", {map})), "9201000000000000");
    // Checks a full round trip with eight string keys and one int32 key. The walk must come out
    // the same, the int64 must keep its sign, and the real 7 must find the int32 key.
    const twval full = MapOfLetters({});
    Call("ds_map_add", {full, BoxInt32(7), BoxInt64(-255)});
    const twval text = Call("ds_map_write", {full});
    // An entry from before the read. It must be gone afterwards, since reading replaces the
    // contents and does not merge them.
    Call("ds_map_add", {map, S("old"), N(1)});
    Call("ds_map_read", {map, text});
    EXPECT_EQ(WalkKeys(map), WalkKeys(full));
    EXPECT_EQ(ConsoleText(Call("ds_map_find_value", {map, N(7)})), "-255");
    Call("ds_map_read", {map, S("9201000000000000")});
    EXPECT_EQ(Call("ds_map_empty", {map}), kTrue);
    // The same key twice keeps the first value.
    Call("ds_map_read", {map, S("920100000200000002000000010000006101000000000000000000F03F0200000001000000610100000000000000"
                                 "00000040")});
    EXPECT_EQ(Call("ds_map_find_value", {map, S("a")}), N(1));
    EXPECT_EQ(ArgToReal(Call("ds_map_size", {map})), 1);
    // Text that cannot be read empties the map, where a list given the wrong text keeps its
    // entries.
    Call("ds_map_read", {map, S("X")});
    EXPECT_EQ(Call("ds_map_empty", {map}), kTrue);
}

TEST_F(DsListMap, ColonRecordForm) {
    const twval map = Call("ds_map_create");
    // key "a" -> 1.0, key 2.0 -> "hi", and a string key repeated, which is kept twice.
    Call("ds_map_read", {map, S("1:61,3FF0,2:40,6869,1:61,4000")});
    // The repeated key counts twice in the size, and a lookup gives the first of its values. The
    // form tested above drops the second entry instead.
    EXPECT_EQ(ArgToReal(Call("ds_map_size", {map})), 3);
    EXPECT_EQ(Call("ds_map_find_value", {map, S("a")}), N(1));
    EXPECT_EQ(ConsoleText(Call("ds_map_find_value", {map, N(2)})), "hi");
    Call("ds_map_read", {map, S("3:6100FF,626364")});
    EXPECT_EQ(ConsoleText(Call("ds_map_find_value", {map, S("a")})), "bcd");
}

}  // namespace
