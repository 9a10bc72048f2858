/*
 * Tests the built-ins that work on single cells or on the grid as a whole: get, set, add,
 * multiply, resize, sort, shuffle, copy and clear. GridOf fills a grid through the built-ins,
 * while Cells reads it back from the CDS_Grid, so most checks compare one short text such as "1
 * 2/3 4". Two pieces of state lie outside the grids: the captured log, which must be in place
 * before the calls it checks, and ScriptRandom, which must be seeded before a shuffle whose order
 * matters.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "DsTestCalls.h"
#include "LogCapture.h"
#include "base/Well512.h"
#include "data/DsGrid.h"

namespace tw::dstest {
namespace {

// A grid whose rows are given top to bottom.
twval GridOf(std::vector<std::vector<twval>> rows) {
    // The first row sets the width, so there must be at least one row and none may be shorter than
    // the first; extra cells in longer rows are ignored.
    const int32_t height = static_cast<int32_t>(rows.size());
    const int32_t width = static_cast<int32_t>(rows[0].size());
    const twval g = Call("ds_grid_create", {BoxInt32(width), BoxInt32(height)});
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) Call("ds_grid_set", {g, BoxInt32(x), BoxInt32(y), rows[y][x]});
    return g;
}

// Goes through the built-in, so a position outside the grid is logged and gives undefined, which a
// direct read in Cells would not show.
twval Get(twval g, int32_t x, int32_t y) { return Call("ds_grid_get", {g, BoxInt32(x), BoxInt32(y)}); }

// The grid's cells as numbers, row by row; "s" for a string cell.
std::string Cells(twval g) {
    CDS_Grid* grid = ValueToDSGrid(g);
    std::string out;
    for (int32_t y = 0; y < grid->Height(); ++y) {
        for (int32_t x = 0; x < grid->Width(); ++x) {
            const twval v = grid->At(x, y);
            // A string cell shows its own text. Other cells are converted to a number, so an int32
            // 7 and a real 7 look the same here.
            out += ValueIsString(v) ? Text(v) : fmt::format("{}", ArgToReal(v));
            out += x + 1 < grid->Width() ? " " : "";
        }
        out += y + 1 < grid->Height() ? "/" : "";
    }
    return out;
}

TEST(DsGrid, CellsOutsideTheGridAreLoggedAndLeftAlone) {
    const twval g = Call("ds_grid_create", {BoxInt32(3), BoxInt32(2)});
    EXPECT_EQ(CallNumber("ds_grid_width", {g}), 3);
    EXPECT_EQ(CallNumber("ds_grid_height", {g}), 2);
    test::LogCapture log(log::kInfo);
    // (2, 1) is the last cell of a 3 x 2 grid, and a new cell holds the real 0.
    EXPECT_EQ(Get(g, 2, 1), Num(0));
    // Each coordinate is checked by itself: as a flat row by row index, [3,0] would be 3 and land
    // on the cell (0, 1). The message says "writing" for reads too.
    EXPECT_EQ(Get(g, 3, 0), kUndefined);
    EXPECT_EQ(log.Take(), "Grid index out of bounds writing [3,0] - size is [3,2]\n");
    Call("ds_grid_set", {g, BoxInt32(-1), BoxInt32(0), Num(5)});
    Call("ds_grid_add", {g, BoxInt32(0), BoxInt32(2), Num(5)});
    EXPECT_EQ(log.Take(),
              "Grid index out of bounds writing [-1,0] - size is [3,2]\n"
              "Grid index out of bounds writing [0,2] - size is [3,2]\n");
    EXPECT_EQ(Cells(g), "0 0 0/0 0 0");

    // Width 0: no cells, every access is out of bounds.
    const twval empty = Call("ds_grid_create", {BoxInt32(0), BoxInt32(4)});
    EXPECT_EQ(CallNumber("ds_grid_height", {empty}), 4);
    // The set and the get each log one line, hence the two equal lines expected below.
    Call("ds_grid_set", {empty, BoxInt32(0), BoxInt32(0), Num(1)});
    EXPECT_EQ(Get(empty, 0, 0), kUndefined);
    EXPECT_EQ(log.Take(),
              "Grid index out of bounds writing [0,0] - size is [0,4]\n"
              "Grid index out of bounds writing [0,0] - size is [0,4]\n");
}

// `start` fills a 1 x 1 grid, `op` names the built-in applied to it with `value`, and `after` is
// the Cells text that must result.
struct CellOpCase {
    const char* what;
    twval start;
    const char* op;
    twval value;
    const char* after;
};

// Add joins two strings and sums two numbers, 3 + 4 = 7 even for a real and an int32; when the
// kinds differ, the new value simply takes the cell. Multiply acts on two numbers alone: the
// string "2" is not read as 2, and the cell stays 3.
TEST(DsGrid, AddJoinsStringsAndMultiplyLeavesThem) {
    const std::vector<CellOpCase> cases = {
        {"two strings join", Str("ab"), "ds_grid_add", Str("cd"), "abcd"},
        {"a number replaces a string on add", Str("ab"), "ds_grid_add", Num(5), "5"},
        {"a string replaces a number on add", Num(3), "ds_grid_add", Str("x"), "x"},
        {"numbers add", Num(3), "ds_grid_add", BoxInt32(4), "7"},
        {"numbers multiply", Num(5), "ds_grid_multiply", Num(2), "10"},
        {"a string cell is not multiplied", Str("ab"), "ds_grid_multiply", Num(4), "ab"},
        {"nor is a cell by a string", Num(3), "ds_grid_multiply", Str("2"), "3"},
        {"set takes anything", Num(3), "ds_grid_set", Str("s"), "s"},
    };
    for (const CellOpCase& c : cases) {
        const twval g = GridOf({{c.start}});
        Call(c.op, {g, BoxInt32(0), BoxInt32(0), c.value});
        EXPECT_EQ(Cells(g), c.after) << c.what;
    }
}

TEST(DsGrid, AddOfAValueWithoutANumberRaisesAndLeavesTheCell) {
    // The cell still holds 3 after the error, so the value has to be converted before anything is
    // written.
    const twval g = GridOf({{Num(3)}});
    EXPECT_NE(Raised("ds_grid_add", {g, BoxInt32(0), BoxInt32(0), kUndefined}), "<nothing raised>");
    EXPECT_EQ(Cells(g), "3");
    // NaN is a number and is stored like one. It equals nothing, itself included, so the check
    // needs isnan.
    const twval nan = GridOf({{Num(1)}});
    Call("ds_grid_multiply", {nan, BoxInt32(0), BoxInt32(0), Num(std::nan(""))});
    EXPECT_TRUE(std::isnan(ValueDouble(Get(nan, 0, 0))));
}

// Cells keep their column and row, not their place in a flat sequence: going from 2 x 2 to 3 x 1
// gives "1 2 0", not "1 2 3". What a resize cuts off is lost, so growing back to two rows brings
// zeros instead of 3 and 4.
TEST(DsGrid, ResizeKeepsTheSharedCellsAtTheirPlaces) {
    const twval g = GridOf({{Num(1), Num(2)}, {Num(3), Num(4)}});
    Call("ds_grid_resize", {g, BoxInt32(3), BoxInt32(1)});
    EXPECT_EQ(Cells(g), "1 2 0");
    Call("ds_grid_resize", {g, BoxInt32(2), BoxInt32(2)});
    EXPECT_EQ(Cells(g), "1 2/0 0");
}

TEST(DsGrid, SortMovesWholeRowsByOneColumn) {
    // The second column names the original row, which shows that whole rows move and not just the
    // keys.
    const twval g = GridOf({{Num(3), Str("r0")}, {Num(1), Str("r1")}, {Num(2), Str("r2")}});
    Call("ds_grid_sort", {g, BoxInt32(0), kTrue});
    EXPECT_EQ(Cells(g), "1 r1/2 r2/3 r0");
    Call("ds_grid_sort", {g, BoxInt32(0), kFalse});
    EXPECT_EQ(Cells(g), "3 r0/2 r2/1 r1");
    // Columns 2 and -1 lie just outside the two columns and 1 << 30 far beyond them. Each leaves
    // the rows as the descending sort put them.
    for (int32_t column : {2, -1, 1 << 30}) {
        Call("ds_grid_sort", {g, BoxInt32(column), kTrue});
        EXPECT_EQ(Cells(g), "3 r0/2 r2/1 r1") << column;
    }
    // Grids without cells have nothing to sort or shuffle, whatever their sizes say.
    for (auto [w, h] : {std::pair{0, 5}, {-3, 4}, {4, -3}}) {
        const twval empty = Call("ds_grid_create", {BoxInt32(w), BoxInt32(h)});
        Call("ds_grid_sort", {empty, BoxInt32(0), kTrue});
        Call("ds_grid_shuffle", {empty});
    }
}

// Keys that CompareValues orders inconsistently (NaN is greater than everything and everything is
// greater than it; unreadable strings are greater than numbers both ways) must not lead the sort
// outside the rows: run under AddressSanitizer, the rows come out a permutation of the old ones.
TEST(DsGrid, SortOfKeysWithoutAnOrderStaysWithinTheRows) {
    const std::vector<twval> keys = {Num(std::nan("")), Str("abc"), Num(1),  Str("2"),    kNull,
                                     kUndefined,        Num(-1),    Str(""), BoxInt32(5), kTrue};
    constexpr int32_t kRows = 300;
    const twval g = Call("ds_grid_create", {BoxInt32(2), BoxInt32(kRows)});
    for (int32_t y = 0; y < kRows; ++y) {
        // 7 and 10 share no factor, so stepping by 7 goes through all ten keys before repeating,
        // and each key appears 30 times in 300 rows.
        Call("ds_grid_set", {g, BoxInt32(0), BoxInt32(y), keys[static_cast<size_t>(y * 7) % keys.size()]});
        // The second column holds the row's number, which is unique and lets the check below
        // account for every row.
        Call("ds_grid_set", {g, BoxInt32(1), BoxInt32(y), BoxInt32(y)});
    }
    // The descending sort starts from the rows as the ascending one left them.
    for (twval ascending : {kTrue, kFalse}) {
        Call("ds_grid_sort", {g, BoxInt32(0), ascending});
        std::vector<int32_t> rows;
        for (int32_t y = 0; y < kRows; ++y) rows.push_back(ValueInt32(Get(g, 1, y)));
        // Once sorted, the numbers must be exactly 0 to 299; a row lost or doubled by the sort
        // breaks the match at some index.
        std::sort(rows.begin(), rows.end());
        for (int32_t y = 0; y < kRows; ++y) ASSERT_EQ(rows[static_cast<size_t>(y)], y);
    }
}

TEST(DsGrid, ShuffleKeepsTheValuesAndFollowsTheScriptSeed) {
    // The seed is set directly before the shuffle, so that no other draw from the shared generator
    // can come between them.
    auto shuffled = [](uint32_t seed) {
        const twval g = GridOf({{Num(1), Num(2), Num(3)}, {Num(4), Num(5), Num(6)}});
        Well512Seed(ScriptRandom, seed);
        Call("ds_grid_shuffle", {g});
        return Cells(g);
    };
    const std::string once = shuffled(42);
    EXPECT_EQ(shuffled(42), once);
    std::string digits = once;
    // Every value has one digit, so with the separators removed the sorted text shows each value
    // exactly once.
    std::erase_if(digits, [](char c) { return c == ' ' || c == '/'; });
    std::sort(digits.begin(), digits.end());
    EXPECT_EQ(digits, "123456");
    const twval single = GridOf({{Str("only")}});
    Call("ds_grid_shuffle", {single});
    EXPECT_EQ(Cells(single), "only");
}

TEST(DsGrid, CopyTakesSizesAndCellsAndACopyOntoItselfKeepsThem) {
    const twval src = GridOf({{Num(1), Num(2)}, {Num(3), Num(4)}, {Num(5), Num(6)}});
    // The destination starts as 7 x 1 and must come out 2 x 3: the copy takes over the source's
    // sizes and does not fit the cells into the old ones.
    const twval dest = Call("ds_grid_create", {BoxInt32(7), BoxInt32(1)});
    Call("ds_grid_copy", {dest, src});
    EXPECT_EQ(Cells(dest), "1 2/3 4/5 6");
    // With source and destination the same, the old cells must not be dropped before they are
    // read.
    Call("ds_grid_copy", {src, src});
    EXPECT_EQ(Cells(src), "1 2/3 4/5 6");
    Call("ds_grid_clear", {src, Str("c")});
    EXPECT_EQ(Cells(src), "c c/c c/c c");
}

TEST(DsGrid, SizesBeyondWhatAGridHoldsAreRefused) {
    // 65536 x 65536 wraps to 0 as a 32-bit product; it must not make a grid that claims the cells.
    EXPECT_NE(Raised("ds_grid_create", {BoxInt32(65536), BoxInt32(65536)}), "<nothing raised>");
    const twval g = GridOf({{Num(1)}});
    EXPECT_NE(Raised("ds_grid_resize", {g, BoxInt32(1 << 16), BoxInt32(1 << 16)}), "<nothing raised>");
    // A refused resize leaves the grid with its old size and its cell.
    EXPECT_EQ(Cells(g), "1");
}

}  // namespace
}  // namespace tw::dstest
