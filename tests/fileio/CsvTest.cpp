// load_csv: the rows and cells of comma-separated text, the grid the built-in makes of them, and
// bad input.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "ScriptCalls.h"
// After ScriptCalls.h, whose helpers name GoogleTest's ::testing, which tw::testing would hide.
#include "../base/SaveAreaFixture.h"
#include "fileio/CsvFile.h"

namespace {

using namespace tw;
using namespace tw::test;

// The cells row by row, "|" between cells; "~" marks a cell the text leaves unfilled.
std::vector<std::string> Rows(const CsvText& csv) {
    std::vector<std::vector<std::string>> cells(size_t(csv.Height()),
                                                std::vector<std::string>(size_t(csv.Width()), "~"));
    csv.ForEachCell([&](int32_t x, int32_t y, std::string_view cell) { cells.at(size_t(y)).at(size_t(x)) = cell; });
    std::vector<std::string> rows;
    for (const auto& row : cells) {
        std::string text;
        for (size_t x = 0; x < row.size(); ++x) text += (x ? "|" : "") + row[x];
        rows.push_back(text);
    }
    return rows;
}

TEST(CsvText, RowsAndCells) {
    const struct {
        std::string text;
        std::vector<std::string> rows;
    } cases[] = {
        {"a,b\r\nc,d\r\n", {"a|b", "c|d"}},
        // A final run of line ends that begins with a line feed leaves an empty last row.
        {"a,b\nc,d\n", {"a|b", "c|d", "|~"}},
        {"a\n\r\n", {"a", ""}},
        {"a\r\n\n", {"a"}},
        {"a,b\r", {"a|b"}},
        {"a,b\n\nc,d", {"a|b", "c|d"}},  // a blank line leaves no row
        {"a\r\r\n\r\nb", {"a", "b"}},
        {"a,b,c\r\nx", {"a|b|c", "x|~|~"}},
        {"a,b,c\r\nw,x,y,z", {"a|b|c", "w|x|y"}},  // fields past the width are dropped
        {"\"a,b\",c\r\n\"say \"\"hi\"\"\",d", {"a,b|c", "say \"hi\"|d"}},
        {"12,3.5", {"12|3.5"}},
        {",,\r\n", {"||"}},
        {"\"a,b", {"a,b"}},            // an unclosed quote runs to the row's end
        {"a\"b\"c,d", {"ab\"c|d"}},    // quotes inside a plain field: every second one is kept
        {"a,\"b\"x\"\r\n", {"a|bx"}},  // a lone quote inside a quoted field is dropped
        {"\"\",\"\"", {"|"}},
        {std::string("x\0y,z", 5), {"x"}},  // the text ends at a zero byte
    };
    for (const auto& c : cases) EXPECT_EQ(Rows(CsvText(c.text)), c.rows) << c.text;
    // No text at all is one empty row; load_csv refuses an empty file before it gets here.
    EXPECT_EQ(Rows(CsvText(std::string_view())), std::vector<std::string>{""});
}

TEST(CsvText, WidthCountsCommasOutsideQuotesOfTheFirstRow) {
    const struct {
        const char* text;
        int32_t width;
    } cases[] = {
        {"a", 1}, {"a,b,c", 3}, {"\"a,b\",c", 2}, {"a\",\"b", 2}, {"\"a\"\"b,\"c", 1}, {",", 2}, {"\n,,,", 4},
    };
    for (const auto& c : cases) EXPECT_EQ(CsvText(c.text).Width(), c.width) << c.text;
}

// Truncated, bit-flipped and random texts: every cell lies inside the grid, and the rows are no
// more than the line ends allow.
TEST(CsvText, BadInput) {
    std::mt19937 random(62);
    const std::string seeds[] = {"a,b\r\nc,d\r\n", "\"x,\"\"y\"\"\",z\n\n1,2,3\r\r\n", "\",\n\r\"\"\","};
    const char alphabet[] = {',', '"', '\r', '\n', 'a', '\0', ' '};
    auto check = [](const std::string& text) {
        const CsvText csv(text);
        size_t lineEnds = 0;
        for (char c : text) lineEnds += c == '\r' || c == '\n';
        ASSERT_LE(size_t(csv.Height()), lineEnds + 1) << text;
        ASSERT_GE(csv.Width(), csv.Height() ? 1 : 0);
        csv.ForEachCell([&](int32_t x, int32_t y, std::string_view cell) {
            ASSERT_TRUE(x >= 0 && x < csv.Width() && y >= 0 && y < csv.Height()) << text;
            ASSERT_LE(cell.size(), text.size());
        });
    };
    for (const std::string& seed : seeds) {
        for (size_t n = 0; n <= seed.size(); ++n) check(seed.substr(0, n));
        for (int i = 0; i < 200; ++i) {
            std::string flipped = seed;
            flipped[random() % flipped.size()] ^= char(1u << (random() % 8));
            check(flipped);
        }
    }
    for (int i = 0; i < 2000; ++i) {
        std::string text(random() % 40, ' ');
        for (char& c : text) c = alphabet[random() % sizeof alphabet];
        check(text);
    }
}

class CsvLoad : public tw::testing::SaveAreaTest {
protected:
    static twval Load(const char* name) { return CallGlobal("load_csv", {Str(name)}); }
    static twval Cell(twval grid, int32_t x, int32_t y) {
        return CallGlobal("ds_grid_get", {grid, BoxInt32(x), BoxInt32(y)});
    }
    static double Size(const char* which, twval grid) { return ValueDouble(CallGlobal(which, {grid})); }
};

TEST_F(CsvLoad, GridOfStringsWithUnfilledCellsZero) {
    PutSave("t.csv", "a,12\nc,d\n");
    const twval grid = Load("t.csv");
    ASSERT_FALSE(ValueIsDouble(grid));
    EXPECT_EQ(Size("ds_grid_width", grid), 2);
    EXPECT_EQ(Size("ds_grid_height", grid), 3);
    EXPECT_EQ(TextOf(Cell(grid, 0, 0)), "a");
    EXPECT_EQ(TextOf(Cell(grid, 1, 0)), "12");  // numbers stay text
    EXPECT_EQ(TextOf(Cell(grid, 1, 1)), "d");
    // The empty last row: the empty text in column 0, the real 0 left in column 1.
    EXPECT_EQ(TextOf(Cell(grid, 0, 2)), "");
    const twval unfilled = Cell(grid, 1, 2);
    ASSERT_TRUE(ValueIsDouble(unfilled));
    EXPECT_EQ(ValueDouble(unfilled), 0);
    CallGlobal("ds_grid_destroy", {grid});
}

TEST_F(CsvLoad, SaveAreaBeforeBundle) {
    PutBundle("both.csv", "bundle");
    PutSave("both.csv", "save");
    PutBundle("shipped.csv", "shipped,x");
    EXPECT_EQ(TextOf(Cell(Load("both.csv"), 0, 0)), "save");
    const twval shipped = Load("shipped.csv");
    EXPECT_EQ(TextOf(Cell(shipped, 1, 0)), "x");
}

TEST_F(CsvLoad, FailuresGiveMinusOne) {
    PutSave("empty.csv", "");
    std::string wide = std::string(20000, ',') + "\n";  // 20001 x 20002 cells, over 2^28
    for (int i = 0; i < 20000; ++i) wide += "x\n";
    PutSave("wide.csv", wide);
    LogCapture log(log::kError);
    for (const char* name : {"missing.csv", "empty.csv", "wide.csv", "/etc/passwd"}) {
        const twval result = Load(name);
        ASSERT_TRUE(ValueIsDouble(result)) << name;
        EXPECT_EQ(ValueDouble(result), -1) << name;
    }
    EXPECT_NE(log.Text().find("wide.csv has too many cells for a grid (20001 x 20002)"), std::string::npos)
        << log.Text();
}

}  // namespace
