/*
 * Checks how values without a JSON form of their own are written as marked strings, and how those
 * strings are turned back into values. One helper writes a single value into a fresh buffer,
 * another parses a text and converts the document's root, with a switch that leaves markers
 * undecoded. The last test goes through F_JsonStringify instead, with data structures and arrays
 * nested in one array, and keeps its objects in a HandleScope until the text is compared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>

#include "data/DsGrid.h"
#include "data/DsList.h"
#include "data/Json.h"
#include "data/JsonText.h"
#include "twvm/Array.h"
#include "twvm/HandleScope.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"

using namespace tw;

namespace {

std::string Scalar(twval value, bool* wrote) {
    JsonOutput buffer;
    ExtendedPrettyWriter w(buffer, 0);
    *wrote = JsonWriteScalar(w, value);
    return std::string(buffer.GetString(), buffer.GetSize());
}

TEST(JsonMarkers, ScalarsAndTheirMarkers) {
    // Integers carry a sign and a hex magnitude, not two's complement: -255 is -ff. INT64_MIN has
    // the magnitude 2^63, one more than a positive int64_t can hold. Of the handle's two numbers
    // only the 7 is written, and a pointer is padded to 16 uppercase digits.
    const struct {
        twval value;
        const char* text;
    } cases[] = {
        {BoxDouble(std::nan("")), "\"@@nan$$\""},
        {BoxDouble(-INFINITY), "\"@@-infinity$$\""},
        {BoxInt64(-255), "\"@i64@-ff$i64$\""},
        {BoxInt64(INT64_MIN), "\"@i64@-8000000000000000$i64$\""},
        {BoxHandle(7, 3), "\"@i64@7$i64$\""},
        {BoxPtr(reinterpret_cast<void*>(0x7f3a12c05e40)), "\"00007F3A12C05E40\""},
        {BoxPtr(nullptr), "null"},
        {kUndefined, "null"},
        {BoxInt32(-3), "-3"},
        {BoxDouble(2), "2.0"},
        {kFalse, "false"},
    };
    for (const auto& c : cases) {
        bool wrote = false;
        EXPECT_EQ(Scalar(c.value, &wrote), c.text);
        EXPECT_TRUE(wrote) << c.text;
    }
    bool wrote = true;
    // An unset value leaves the buffer empty and reports false, which sets it apart from
    // undefined, written as null.
    EXPECT_EQ(Scalar(kUnset, &wrote), "");
    EXPECT_FALSE(wrote);
}

twval Read(const char* text, bool inhibit) {
    rapidjson::Document d;
    // The document is gone once this function returns, so the value handed back must not depend on
    // it.
    EXPECT_TRUE(ReadJsonDocument(text, d)) << text;
    return JsonScalarToValue(d, inhibit);
}

std::string StringOf(twval v) {
    const VXString* s = ValueToStringLeaf(v);
    // The placeholder makes a wrong type show up as a failed comparison instead of a null
    // dereference.
    return s ? s->Copy() : "<not a string>";
}

TEST(JsonMarkers, MarkerStringsReadBackUnlessInhibited) {
    EXPECT_TRUE(std::isnan(ValueDouble(Read("\"@@nan$$\"", false))));
    EXPECT_EQ(ValueDouble(Read("\"@@infinity$$\"", false)), INFINITY);
    EXPECT_EQ(StringOf(Read("\"@@nan$$\"", true)), "@@nan$$");
    // One blank after the closing $$ is enough to make this an ordinary string.
    EXPECT_EQ(StringOf(Read("\"@@nan$$ \"", false)), "@@nan$$ ");
    // "%llx": blanks, a sign and 0x skipped, reading stops at the first non-digit.
    const struct {
        const char* text;
        int64_t value;
    } integers[] = {
        {"\"@i64@-ff$i64$\"", -255},
        {"\"@i64@ -0x1F$i64$\"", -31},
        {"\"@i64@ffffffffffffffff$i64$\"", -1},
        {"\"@i64@12zz$i64$\"", 0x12},
    };
    // Worked through: 0x1F is 16 + 15, so the signed text gives -31; sixteen f digits set all 64
    // bits, which is -1 as a signed number; 12zz stops after 12, giving 18.
    for (const auto& c : integers) EXPECT_EQ(UnboxInt64(Read(c.text, false)), c.value) << c.text;
    // Ten bytes, or no digit at all, stay strings.
    EXPECT_EQ(StringOf(Read("\"@i64@$i64$\"", false)), "@i64@$i64$");
    // Twelve bytes long, so here it is the missing digit and not the length that keeps it a
    // string.
    EXPECT_EQ(StringOf(Read("\"@i64@zz$i64$\"", false)), "@i64@zz$i64$");
    EXPECT_EQ(StringOf(Read("\"@i64@-ff$i64$\"", true)), "@i64@-ff$i64$");
}

// A data structure may reach the writer as its wrapper object, an ordinary object whose native
// side is the structure: it is named all the same, while an array's wrapper writes as the array.
TEST(JsonMarkers, DataStructuresAreNamedAlsoThroughTheirWrappers) {
    HandleScope scope;
    CDS_List* list = CDS_List::Create();
    // Each object is held before the next one is created, so a collection in between cannot take
    // it.
    scope.Hold(BoxLeaf(list));
    CDS_Grid* grid = CDS_Grid::Create(2, 2);
    scope.Hold(BoxLeaf(grid));
    VXArray* inner = VXArray::Create(1, kArrayFillUndefined);
    scope.Hold(BoxLeaf(inner));
    inner->SetElement(0, BoxInt32(1));
    VXObjectBase* holder = NewEmptyObject();
    scope.HoldObject(holder);
    holder->SetPropertyByName("grid", BoxObject(grid->GetWrapper()));
    holder->SetPropertyByName("list", BoxLeaf(list));
    const twval values[] = {BoxLeaf(list), BoxObject(list->GetWrapper()), BoxObject(holder),
                            BoxObject(inner->GetWrapper()), BoxLeaf(inner)};
    VXArray* array = VXArray::Create(std::size(values), kArrayFillUndefined);
    scope.Hold(BoxLeaf(array));
    for (size_t i = 0; i < std::size(values); i++) array->SetElement(i, values[i]);

    const VXString* text = ValueToStringLeaf(F_JsonStringify(BoxLeaf(array), false, kUndefined));
    ASSERT_NE(text, nullptr);
    // The inner array is reached twice, through its wrapper and directly, and is written in full
    // both times.
    EXPECT_EQ(text->Copy(),
              "[\"@ref ds_list\",\"@ref ds_list\",{\"grid\":\"@ref ds_grid\",\"list\":\"@ref ds_list\"},[1],[1]]");
}

}  // namespace
