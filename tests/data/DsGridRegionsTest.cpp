/*
 * Calls the many-cell grid built-ins by name, as scripts do: fills and sums over rectangles and
 * disks, extremes, searches and block copies between grids. Each test builds its grid, runs the
 * built-in, and compares either the returned value or a text picture of the cells. The pictures
 * come from Marked and Numbers, which read the cells straight from the CDS_Grid and print one line
 * per row, so an expected literal can be read as the grid itself. Rectangles, disks and copied
 * blocks treat the edges differently, and the cases pin those differences.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "DsTestCalls.h"
#include "LogCapture.h"
#include "data/DsGrid.h"

namespace tw::dstest {
namespace {

twval Grid(int32_t w, int32_t h) { return Call("ds_grid_create", {BoxInt32(w), BoxInt32(h)}); }

// The cells of a grid, row by row: '#' where the cell equals `mark`, '.' elsewhere.
std::string Marked(twval g, double mark) {
    // The pointer is used unchecked, so `g` must refer to a live grid.
    CDS_Grid* grid = ValueToDSGrid(g);
    std::string out;
    for (int32_t y = 0; y < grid->Height(); ++y) {
        for (int32_t x = 0; x < grid->Width(); ++x) {
            // The kind is tested before the number is read, and a cell holding an int32 shows as
            // '.', even if it equals `mark`. The tests therefore write their marks with Num.
            const twval v = grid->At(x, y);
            out += ValueIsDouble(v) && ValueDouble(v) == mark ? '#' : '.';
        }
        out += '\n';
    }
    return out;
}

twval I(int32_t i) { return BoxInt32(i); }

// The corners go to the built-in in this order, and `cells` is the expected Marked picture of a 5
// x 5 grid.
struct RegionCase {
    const char* what;
    int32_t x1, y1, x2, y2;
    const char* cells;
};

// Each corner is pulled into 0..4 before the fill, so a rectangle outside the grid still writes to
// the border: (10,10)-(20,20) becomes the single cell (4,4), and (3,-4)-(9,1) becomes columns 3 to
// 4 of rows 0 to 1.
TEST(DsGridRegions, RectanglesAreCutAtTheEdgesAndCollapseOntoTheBorder) {
    const std::vector<RegionCase> cases = {
        {"corners in either order", 3, 3, 1, 1, ".....\n.###.\n.###.\n.###.\n.....\n"},
        {"wholly past the far corner", 10, 10, 20, 20, ".....\n.....\n.....\n.....\n....#\n"},
        {"wholly left of the grid", -5, 2, -1, 2, ".....\n.....\n#....\n.....\n.....\n"},
        {"reaching past two edges", 3, -4, 9, 1, "...##\n...##\n.....\n.....\n.....\n"},
    };
    for (const RegionCase& c : cases) {
        // A fresh grid for each case, so that marks of an earlier case cannot show in the picture.
        const twval g = Grid(5, 5);
        Call("ds_grid_set_region", {g, I(c.x1), I(c.y1), I(c.x2), I(c.y2), Num(1)});
        EXPECT_EQ(Marked(g, 1), c.cells) << c.what;
    }
}

// Centre and radius are doubles because a disk may be centred between cells.
struct DiskCase {
    const char* what;
    double x, y, r;
    const char* cells;
};

// A cell counts when the distance from its whole-number position to the centre is at most the
// radius. A diagonal neighbour is about 1.414 away, so radius 1.5 takes it and radius 1 does not;
// from (2.5, 2.5) the nearest cells are about 0.707 away, so radius 0.5 takes none. Unlike a
// rectangle, a disk off the grid touches no border cell.
TEST(DsGridRegions, DisksHoldTheCellsWhoseCornersLieWithinTheRadius) {
    const std::vector<DiskCase> cases = {
        {"radius 1: the centre and its four sides", 2, 2, 1, ".....\n..#..\n.###.\n..#..\n.....\n"},
        {"radius 1.5 adds the diagonals", 2, 2, 1.5, ".....\n.###.\n.###.\n.###.\n.....\n"},
        {"a centre between cells with radius 0.5 holds none", 2.5, 2.5, 0.5, ".....\n.....\n.....\n.....\n.....\n"},
        {"radius 0 on a cell holds that cell", 4, 0, 0, "....#\n.....\n.....\n.....\n.....\n"},
        {"cut at the edge", 0, 0, 1, "##...\n#....\n.....\n.....\n.....\n"},
        {"wholly outside", -9, -9, 2, ".....\n.....\n.....\n.....\n.....\n"},
        {"a huge radius takes every cell", 2, 2, 1e300, "#####\n#####\n#####\n#####\n#####\n"},
        {"a NaN radius takes none", 2, 2, std::nan(""), ".....\n.....\n.....\n.....\n.....\n"},
        {"a centre far outside the 32-bit range", 1e12, -1e12, 5, ".....\n.....\n.....\n.....\n.....\n"},
    };
    for (const DiskCase& c : cases) {
        const twval g = Grid(5, 5);
        Call("ds_grid_set_disk", {g, Num(c.x), Num(c.y), Num(c.r), Num(1)});
        EXPECT_EQ(Marked(g, 1), c.cells) << c.what;
    }
    // Adding 3 with radius 1 gives the centre and its four sides 0 + 3 = 3; multiplying with
    // radius 0 then reaches the centre alone, 3 * 2 = 6.
    const twval g = Grid(5, 5);
    Call("ds_grid_add_disk", {g, Num(2), Num(2), Num(1), Num(3)});
    Call("ds_grid_multiply_disk", {g, Num(2), Num(2), Num(0), Num(2)});
    EXPECT_EQ(Marked(g, 6), ".....\n.....\n..#..\n.....\n.....\n");
    EXPECT_EQ(Marked(g, 3), ".....\n..#..\n.#.#.\n..#..\n.....\n");
}

// A 3 x 1 grid holding the given cells, left to right.
twval Row(std::vector<twval> cells) {
    // The width is the number of cells passed, so four cells make a 4 x 1 grid.
    const twval g = Grid(static_cast<int32_t>(cells.size()), 1);
    for (size_t x = 0; x < cells.size(); ++x) Call("ds_grid_set", {g, I(static_cast<int32_t>(x)), I(0), cells[x]});
    return g;
}

// Arguments for a rectangle over the whole grid: the far corner (100, 100) is cut back to the last
// cell, which holds for grids up to 101 cells a side.
std::vector<twval> Whole(twval g) { return {g, I(0), I(0), I(100), I(100)}; }

// The rectangle sum reads "3" as 3 and raises on "abc". The mean divides by the number of reals
// alone, (1 + 2) / 2 = 1.5, and an int32 is not among them: a row of "a", undefined and int32 4
// has no real and gives 0.
TEST(DsGridRegions, SumsConvertEveryCellAndMeansSkipWhatIsNoReal) {
    EXPECT_EQ(CallNumber("ds_grid_get_sum", Whole(Row({Num(1), Num(2), Str("3")}))), 6);
    EXPECT_NE(Raised("ds_grid_get_sum", Whole(Row({Num(1), Num(2), Str("abc")}))), "<nothing raised>");
    EXPECT_EQ(CallNumber("ds_grid_get_mean", Whole(Row({Num(1), Num(2), Str("abc")}))), 1.5);
    EXPECT_EQ(CallNumber("ds_grid_get_mean", Whole(Row({Str("a"), kUndefined, BoxInt32(4)}))), 0);

    // The disk reaches all three cells. Its sum passes over "x" instead of raising, 1 + 5 = 6, and
    // its mean is 6 / 2 = 3.
    const twval g = Row({Num(1), Str("x"), Num(5)});
    EXPECT_EQ(CallNumber("ds_grid_get_disk_sum", {g, Num(1), Num(0), Num(1)}), 6);
    EXPECT_EQ(CallNumber("ds_grid_get_disk_mean", {g, Num(1), Num(0), Num(1)}), 3);
    // A disk that holds no cell gives 0 for the mean too, not the NaN of 0 / 0.
    EXPECT_EQ(CallNumber("ds_grid_get_disk_sum", {g, Num(-5), Num(-5), Num(1)}), 0);
    EXPECT_EQ(CallNumber("ds_grid_get_disk_mean", {g, Num(-5), Num(-5), Num(1)}), 0);
}

TEST(DsGridRegions, ExtremesKeepTheFirstOfEqualsAndWarnOfMixedKinds) {
    // Take hands over the messages since the last Take, so each check below sees just the calls
    // made after the previous one.
    test::LogCapture log(log::kWarning);
    // The int32 7 is visited before the real 7, which compares equal to it.
    const twval g = Row({Num(1), BoxInt32(7), Num(7), Num(3)});
    EXPECT_EQ(Call("ds_grid_get_max", Whole(g)), BoxInt32(7));
    EXPECT_EQ(Call("ds_grid_get_min", Whole(g)), Num(1));
    EXPECT_EQ(log.Take(), "");

    // A number against a text without one orders greater both ways: the first visited stays the
    // maximum, and the text becomes the minimum.
    const twval mixed = Row({Num(1), Str("a")});
    EXPECT_EQ(Call("ds_grid_get_max", Whole(mixed)), Num(1));
    EXPECT_EQ(log.Take(), "ds_grid_get_max called on grid with mix of strings and numerical values\n");
    EXPECT_EQ(Text(Call("ds_grid_get_min", Whole(mixed))), "a");
    // Radius 1 around (0, 0) covers both cells, so the disk forms meet the mix as well. The min
    // warning that heads the expected text comes from the rectangle call above.
    Call("ds_grid_get_disk_max", {mixed, Num(0), Num(0), Num(1)});
    Call("ds_grid_get_disk_min", {mixed, Num(0), Num(0), Num(1)});
    EXPECT_EQ(log.Take(),
              "ds_grid_get_min called on grid with mix of strings and numerical values\n"
              "ds_grid_get_disk_max called on grid with mix of strings and numerical values\n"
              "ds_grid_get_disk_min called on grid with mix of strings and numerical values\n");

    // With no cell inside the disk there is no extreme, and the result is undefined.
    EXPECT_EQ(Call("ds_grid_get_disk_max", {g, Num(9), Num(9), Num(1)}), kUndefined);
    EXPECT_EQ(Call("ds_grid_get_disk_min", {g, Num(1), Num(0), Num(1)}), Num(1));
}

TEST(DsGridRegions, SearchesFindTheFirstCellColumnByColumn) {
    // "v" sits at (3, 0) and (1, 4). Going down the columns from the left meets (1, 4) first; a
    // row by row search would answer (3, 0).
    const twval g = Grid(5, 5);
    Call("ds_grid_set", {g, I(3), I(0), Str("v")});
    Call("ds_grid_set", {g, I(1), I(4), Str("v")});
    const std::vector<twval> all = {g, I(0), I(0), I(4), I(4), Str("v")};
    EXPECT_EQ(CallNumber("ds_grid_value_x", all), 1);
    EXPECT_EQ(CallNumber("ds_grid_value_y", all), 4);
    EXPECT_EQ(Call("ds_grid_value_exists", all), kTrue);
    // The corners are given in reverse and cover columns 2 to 4, which leaves out (1, 4).
    const std::vector<twval> rightHalf = {g, I(4), I(4), I(2), I(0), Str("v")};
    EXPECT_EQ(CallNumber("ds_grid_value_x", rightHalf), 3);
    EXPECT_EQ(CallNumber("ds_grid_value_y", rightHalf), 0);
    const std::vector<twval> none = {g, I(0), I(0), I(4), I(4), Str("w")};
    EXPECT_EQ(Call("ds_grid_value_exists", none), kFalse);
    EXPECT_EQ(CallNumber("ds_grid_value_x", none), -1);
    EXPECT_EQ(CallNumber("ds_grid_value_y", none), -1);

    // The cell (3, 0) is exactly 1 away from (3, 1), which still counts, but 2 away from (3, 2),
    // where the search fails with -1.
    EXPECT_EQ(Call("ds_grid_value_disk_exists", {g, Num(3), Num(1), Num(1), Str("v")}), kTrue);
    EXPECT_EQ(CallNumber("ds_grid_value_disk_x", {g, Num(3), Num(1), Num(1), Str("v")}), 3);
    EXPECT_EQ(CallNumber("ds_grid_value_disk_y", {g, Num(3), Num(1), Num(1), Str("v")}), 0);
    EXPECT_EQ(CallNumber("ds_grid_value_disk_x", {g, Num(3), Num(2), Num(1), Str("v")}), -1);
}

// A 4 x 4 grid numbered 1 to 16 row by row.
twval Numbered() {
    const twval g = Grid(4, 4);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) Call("ds_grid_set", {g, I(x), I(y), Num(1 + x + 4 * y)});
    return g;
}

// The last cell of a row is followed by a line break, the others by a space.
std::string Numbers(twval g) {
    CDS_Grid* grid = ValueToDSGrid(g);
    std::string out;
    for (int32_t y = 0; y < grid->Height(); ++y)
        for (int32_t x = 0; x < grid->Width(); ++x)
            out += fmt::format("{}{}", ArgToReal(grid->At(x, y)), x + 1 < grid->Width() ? " " : "\n");
    return out;
}

// The first four numbers are the source rectangle; (xp, yp) is where its top left cell lands.
struct GridRegionCase {
    const char* what;
    int32_t x1, y1, x2, y2, xp, yp;
    const char* cells;
};

// In the first case (2, 2) must receive the old 6 of (1, 1). A plain forward copy in place would
// already have put 1 there and carried that on. A source rectangle outside the grid copies
// nothing; it does not collapse onto the border as a filled one does.
TEST(DsGridRegions, AGridRegionCopiedOntoItselfReadsTheOldBlock) {
    const std::vector<GridRegionCase> cases = {
        {"one cell down and right", 0, 0, 2, 2, 1, 1, "1 2 3 4\n5 1 2 3\n9 5 6 7\n13 9 10 11\n"},
        {"one cell up and left", 1, 1, 3, 3, 0, 0, "6 7 8 4\n10 11 12 8\n14 15 16 12\n13 14 15 16\n"},
        {"placed at (-1, -1): the first column and row drop", 0, 0, 1, 1, -1, -1,
         "6 2 3 4\n5 6 7 8\n9 10 11 12\n"
         "13 14 15 16\n"},
        {"past the right and bottom edges", 0, 0, 3, 3, 2, 3, "1 2 3 4\n5 6 7 8\n9 10 11 12\n13 14 1 2\n"},
        {"a source rectangle outside the grid", 7, 7, 9, 9, 0, 0, "1 2 3 4\n5 6 7 8\n9 10 11 12\n13 14 15 16\n"},
    };
    for (const GridRegionCase& c : cases) {
        const twval g = Numbered();
        Call("ds_grid_set_grid_region", {g, g, I(c.x1), I(c.y1), I(c.x2), I(c.y2), I(c.xp), I(c.yp)});
        EXPECT_EQ(Numbers(g), c.cells) << c.what;
    }
    // The add puts 11 12 / 15 16 onto zeros. The multiply takes just the cells 1 and 2 of the
    // first row, giving 11 * 1 = 11 and 12 * 2 = 24, and leaves the second row alone.
    const twval dest = Grid(2, 2);
    Call("ds_grid_add_grid_region", {dest, Numbered(), I(2), I(2), I(3), I(3), I(0), I(0)});
    Call("ds_grid_multiply_grid_region", {dest, Numbered(), I(0), I(0), I(1), I(0), I(0), I(0)});
    EXPECT_EQ(Numbers(dest), "11 24\n15 16\n");
}

// Grids without cells keep their sizes but hold nothing: every many-cell operation visits nothing.
TEST(DsGridRegions, GridsWithoutCellsVisitNothing) {
    // The pair -2, -2 matters because its product is 4: a cell count taken from the product alone
    // would look like a grid with cells.
    for (auto [w, h] : {std::pair{0, 3}, {3, 0}, {-2, -2}, {-5, 4}}) {
        const twval g = Grid(w, h);
        const std::vector<twval> rect = {g, I(-1), I(-1), I(5), I(5)};
        Call("ds_grid_set_region", {g, I(-1), I(-1), I(5), I(5), Num(1)});
        Call("ds_grid_set_disk", {g, Num(0), Num(0), Num(10), Num(1)});
        EXPECT_EQ(CallNumber("ds_grid_get_sum", rect), 0);
        EXPECT_EQ(CallNumber("ds_grid_get_mean", rect), 0);
        EXPECT_EQ(Call("ds_grid_get_max", rect), kUndefined);
        EXPECT_EQ(CallNumber("ds_grid_value_x", {g, I(0), I(0), I(5), I(5), Num(0)}), -1);
        // The grid without cells serves once as destination and once as source; both calls have to
        // return without raising.
        Call("ds_grid_set_grid_region", {g, Numbered(), I(0), I(0), I(3), I(3), I(0), I(0)});
        Call("ds_grid_set_grid_region", {Numbered(), g, I(0), I(0), I(3), I(3), I(0), I(0)});
    }
}

}  // namespace
}  // namespace tw::dstest
