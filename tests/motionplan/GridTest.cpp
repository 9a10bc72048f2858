/*
 * Checks the motion planning grid against routes worked out by hand, against a separate search on
 * random grids, and in its supporting parts: the table of grid handles, the growing queue and the
 * drawing. In the random comparison, coordinates become cells, OracleSteps tells whether a route
 * exists and in how many steps, and CheckRoute tests the returned points against that count and
 * the blocked cells. Cells are stored column by column, cell (i, j) at i * rows + j, and the
 * blocked masks share this layout. A cell of -1 is blocked and 0 is free, and a search has to
 * leave both as it found them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "RenderFixture.h"
#include "VertexDump.h"
#include "render/DrawColour.h"
#include "motionplan/Grid.h"
#include "paths/Path.h"

namespace {

using namespace tw;

struct Point {
    float x, y;
};

std::vector<Point> PointsOf(const CPathTW* path) {
    std::vector<Point> points;
    for (int32_t k = 0; k < path->GetPointCount(); ++k) points.push_back({path->GetPoint(k).x, path->GetPoint(k).y});
    return points;
}

// Compares with exact equality, which works because the expected coordinates are small whole
// numbers that a float holds exactly. The size is an ASSERT so that the loop can't index past the
// end of expected; it leaves only this helper, and the calling test goes on.
void ExpectPoints(const CPathTW* path, const std::vector<Point>& expected) {
    const std::vector<Point> got = PointsOf(path);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].x, expected[k].x) << "point " << k;
        EXPECT_EQ(got[k].y, expected[k].y) << "point " << k;
    }
}

// A grid of 10 x 10 cells of 32 at the origin.
CGrid Open10() { return CGrid(0, 0, 10, 10, 32, 32); }

// The ends of a route are the coordinates as given, and the points between are cell centres, so
// (300, 300) in cell (9, 9) is followed by 8 * 32 + 16 = 272. In the second case the walk back
// from cell (2, 2) goes left to column 0 and then up, so read forwards the route goes down first
// and then right.
TEST(GridRoutes, ShortestRoutesPreferLeftThenUpWalkingBack) {
    struct Case {
        int32_t xs, ys, xg, yg;
        bool diagonal;
        std::vector<Point> route;
    } cases[] = {
        {16, 16, 80, 16, false, {{16, 16}, {48, 16}, {80, 16}}},
        {16, 16, 80, 80, false, {{16, 16}, {16, 48}, {16, 80}, {48, 80}, {80, 80}}},
        {16, 16, 80, 80, true, {{16, 16}, {48, 48}, {80, 80}}},
        {3, 5, 20, 30, false, {{3, 5}, {20, 30}}},                  // one cell
        {-10, 16, 40, 16, false, {{-10, 16}, {40, 16}}},            // just left of the grid is column 0
        {300, 300, 0, 0, true, {{300, 300}, {272, 272}, {240, 240}, {208, 208}, {176, 176}, {144, 144}, {112, 112},
                                {80, 80}, {48, 48}, {0, 0}}},
    };
    for (const Case& c : cases) {
        CGrid grid = Open10();
        CPathTW* path = CPathTW::Create();
        // The path starts out closed so that the check below proves FindPath opens it.
        path->SetClosed(true);
        ASSERT_TRUE(grid.FindPath(path, c.xs, c.ys, c.xg, c.yg, c.diagonal)) << c.xs << "," << c.ys;
        ExpectPoints(path, c.route);
        EXPECT_FALSE(path->GetClosed());
        EXPECT_EQ(path->GetKind(), kPathStraight);
        EXPECT_EQ(path->GetPoint(1).speed, 100);
        for (int32_t cell : grid.cells) EXPECT_EQ(cell, 0);
        DeletePath(path);
    }
}

TEST(GridRoutes, NoDiagonalPastABlockedCorner) {
    CGrid grid = Open10();
    grid.SetCell(1, 0, -1);
    CPathTW* path = CPathTW::Create();
    // The diagonal from cell (0, 0) to (1, 1) has (1, 0) and (0, 1) at its sides. One blocked side
    // is enough to bar it, so the route takes two straight steps through (0, 1).
    ASSERT_TRUE(grid.FindPath(path, 16, 16, 48, 48, true));
    ExpectPoints(path, {{16, 16}, {16, 48}, {48, 48}});
    DeletePath(path);
}

// From cell (3, 1) to cell (0, 1) round the blocked (2, 1), with (0, 0) blocked too. When (1, 2)
// expands, (1, 1) beside its diagonal to the goal has already been reached from (1, 0), so that
// diagonal is not taken and the goal is reached from (1, 1): five steps where four would do.
TEST(GridRoutes, ADiagonalBesideACellReachedBeforeIsNotTaken) {
    // Up is queued before down, so the branch (3, 0), (2, 0), (1, 0) stays one turn ahead of (3,
    // 2), (2, 2), (1, 2) and is the first to reach (1, 1). Another queue order could give another
    // route here.
    CGrid grid(0, 0, 4, 3, 32, 32);
    grid.SetCell(0, 0, -1);
    grid.SetCell(2, 1, -1);
    CPathTW* path = CPathTW::Create();
    ASSERT_TRUE(grid.FindPath(path, 112, 48, 16, 48, true));
    ExpectPoints(path, {{112, 48}, {112, 16}, {80, 16}, {48, 16}, {48, 48}, {16, 48}});
    DeletePath(path);
}

// Every search works from the cells as they stand, however they were changed since the last one.
TEST(GridRoutes, EachSearchSeesTheCellsAsTheyAreNow) {
    CGrid grid = Open10();
    CPathTW* path = CPathTW::Create();
    ASSERT_TRUE(grid.FindPath(path, 16, 16, 80, 16, false));
    ExpectPoints(path, {{16, 16}, {48, 16}, {80, 16}});
    grid.cells[1 * 10 + 0] = -1;  // cell (1, 0), stored straight into the cells
    ASSERT_TRUE(grid.FindPath(path, 16, 16, 80, 16, false));
    ExpectPoints(path, {{16, 16}, {16, 48}, {48, 48}, {80, 48}, {80, 16}});
    // Columns 32 / 32 = 1 to 63 / 32 = 1 and rows 0 to 319 / 32 = 9 are filled, which cuts column
    // 0 off from the goal in column 2. The refused search must leave the points of the previous
    // route in the path.
    grid.FillRectangle(32, 0, 63, 319, -1);  // all of column 1
    EXPECT_FALSE(grid.FindPath(path, 16, 16, 80, 16, true));
    ExpectPoints(path, {{16, 16}, {16, 48}, {48, 48}, {80, 48}, {80, 16}});
    grid.ClearAll();
    ASSERT_TRUE(grid.FindPath(path, 16, 16, 80, 16, false));
    ExpectPoints(path, {{16, 16}, {48, 16}, {80, 16}});
    DeletePath(path);
}

TEST(GridRoutes, RefusalsLeaveThePath) {
    struct Case {
        const char* what;
        int32_t xs, ys, xg, yg;
    } cases[] = {
        {"blocked start", 48, 48, 16, 16},
        {"blocked goal", 16, 16, 48, 48},
        {"start outside", -40, 16, 16, 16},
        {"goal outside", 16, 16, 320, 16},
        {"goal walled in", 16, 16, 304, 304},
        {"coordinates far outside", INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN},
    };
    // The blocked cell (1, 1) covers 32 to 63 both ways, so it holds (48, 48). The other three are
    // the neighbours of (9, 9), the cell of (304, 304), so that goal is free but can't be reached.
    // On the left -40 / 32 gives column -1, and on the right 320 / 32 gives 10, one past the last
    // column.
    for (const Case& c : cases) {
        CGrid grid = Open10();
        grid.SetCell(1, 1, -1);
        grid.SetCell(8, 9, -1);
        grid.SetCell(9, 8, -1);
        grid.SetCell(8, 8, -1);
        CPathTW* path = CPathTW::Create();
        // A point that no search would produce, so a path that was cleared or partly written
        // before the refusal shows up.
        path->AddPoint(7, 7, 50);
        EXPECT_FALSE(grid.FindPath(path, c.xs, c.ys, c.xg, c.yg, true)) << c.what;
        ExpectPoints(path, {{7, 7}});
        for (int32_t cell : grid.cells) EXPECT_LE(cell, 0) << c.what;
        DeletePath(path);
    }
}

TEST(GridCells, RectanglesClampAndTakeCornersInAnyOrder) {
    CGrid a = Open10(), b = Open10();
    // The columns run from 40 / 32 = 1 to 100 / 32 = 3 and the rows from 33 / 32 = 1 to 70 / 32 =
    // 2, with both ends included. The second call swaps the corners and must fill the same cells.
    a.FillRectangle(40, 70, 100, 33, -1);
    b.FillRectangle(100, 33, 40, 70, -1);
    EXPECT_EQ(a.cells, b.cells);
    for (int64_t i = 0; i < 10; ++i)
        for (int64_t j = 0; j < 10; ++j)
            EXPECT_EQ(a.GetCell(i, j), (i >= 1 && i <= 3 && j >= 1 && j <= 2) ? -1 : 0) << i << "," << j;

    CGrid huge = Open10();
    huge.FillRectangle(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, -1);
    for (int32_t cell : huge.cells) EXPECT_EQ(cell, -1);
    huge.FillRectangle(-31, -31, 0, 0, 0);  // -31 / 32 truncates to column 0
    EXPECT_EQ(huge.GetCell(0, 0), 0);
    EXPECT_EQ(huge.GetCell(1, 0), -1);
    // Here -100 / 32 = -3 and -40 / 32 = -1, so the whole range lies left of column 0, unlike the
    // -31 above, which truncates into it.
    huge.FillRectangle(-100, 5, -40, 5, 0);  // wholly left of the grid
    EXPECT_EQ(huge.GetCell(0, 0), 0);
    EXPECT_EQ(huge.GetCell(0, 1), -1);
}

// A zero or negative count or cell size gives a grid with no cells, on which writes do nothing,
// reads give the -1 of a blocked cell and searches are refused. The cases with a cell size of 0 or
// less also make sure that no call divides by it.
TEST(GridCells, DegenerateSizesHoldNoCells) {
    const int32_t sizes[][4] = {{0, 10, 32, 32}, {10, -1, 32, 32}, {10, 10, 0, 32}, {10, 10, 32, -5}};
    for (const auto& s : sizes) {
        CGrid grid(0, 0, s[0], s[1], s[2], s[3]);
        EXPECT_TRUE(grid.cells.empty());
        grid.SetCell(0, 0, -1);
        grid.FillRectangle(0, 0, 1000, 1000, -1);
        grid.ClearAll();
        EXPECT_EQ(grid.GetCell(0, 0), -1);
        CPathTW* path = CPathTW::Create();
        EXPECT_FALSE(grid.FindPath(path, 1, 1, 2, 2, true));
        EXPECT_EQ(path->GetPointCount(), 0);
        DeletePath(path);
    }
}

// Handles are indices into a shared table, and a new grid takes over a freed index.
// GridTableSize() is one past the last index, so FindGrid has to refuse it as it does -1. Both
// grids are destroyed at the end because the table outlives the test.
TEST(GridTable, DestroyedSlotsAreReused) {
    const int32_t a = MPGrid_Create(0, 0, 2, 2, 8, 8);
    const int32_t b = MPGrid_Create(0, 0, 2, 2, 8, 8);
    EXPECT_EQ(b, a + 1);
    MPGrid_Destroy(a);
    EXPECT_EQ(FindGrid(a), nullptr);
    MPGrid_Destroy(a);  // twice is harmless
    EXPECT_EQ(MPGrid_Create(0, 0, 1, 1, 1, 1), a);
    EXPECT_EQ(FindGrid(-1), nullptr);
    EXPECT_EQ(FindGrid(GridTableSize()), nullptr);
    MPGrid_Destroy(a);
    MPGrid_Destroy(b);
}

// ---- against an independent breadth-first search ----

struct Cell {
    int64_t i, j;
};

// Steps from s to g (-1 when unreachable) as the grid's search counts them, modelled plainly over
// cells free in `blocked`: cells leave a queue in the order they entered it; each takes its free,
// unreached straight neighbours (left, right, up, down) and, with diagonals, each free, unreached
// diagonal neighbour whose two side cells this same cell has just taken (left-down, left-up,
// right-down, right-up). A side cell reached earlier bars the diagonal, so the count can exceed the
// shortest the cells allow.
int64_t OracleSteps(const std::vector<bool>& blocked, int32_t w, int32_t h, Cell s, Cell g, bool diagonal) {
    // The distance also serves as the visited mark: -1 means not reached, and a cell gets its
    // value once, when it enters the queue.
    std::vector<int64_t> dist(blocked.size(), -1);
    // The bounds are tested first, since i * h + j for a row outside the grid could land on a cell
    // of the next column.
    const auto takes = [&](int64_t i, int64_t j) {
        return i >= 0 && j >= 0 && i < w && j < h && !blocked[i * h + j] && dist[i * h + j] < 0;
    };
    std::vector<Cell> queue{s};
    dist[s.i * h + s.j] = 0;
    for (size_t k = 0; k < queue.size(); ++k) {
        // This has to be a copy: mark appends to the queue, which may move its storage and would
        // leave a reference dangling.
        const Cell c = queue[k];
        const int64_t d = dist[c.i * h + c.j];
        if (c.i == g.i && c.j == g.j) return d;
        // Every condition is read before this cell marks anything.
        const bool left = takes(c.i - 1, c.j), right = takes(c.i + 1, c.j);
        const bool up = takes(c.i, c.j - 1), down = takes(c.i, c.j + 1);
        // left and down say that this cell takes both side cells now, which is stricter than both
        // being free. A side cell reached earlier makes its flag false and drops the diagonal.
        const bool leftDown = diagonal && left && down && takes(c.i - 1, c.j + 1);
        const bool leftUp = diagonal && up && left && takes(c.i - 1, c.j - 1);
        const bool rightDown = diagonal && down && right && takes(c.i + 1, c.j + 1);
        const bool rightUp = diagonal && up && right && takes(c.i + 1, c.j - 1);
        const auto mark = [&](bool taken, int64_t di, int64_t dj) {
            if (!taken) return;
            dist[(c.i + di) * h + c.j + dj] = d + 1;
            queue.push_back({c.i + di, c.j + dj});
        };
        mark(left, -1, 0);
        mark(right, 1, 0);
        mark(up, 0, -1);
        mark(down, 0, 1);
        mark(leftDown, -1, 1);
        mark(leftUp, -1, -1);
        mark(rightDown, 1, 1);
        mark(rightUp, 1, -1);
    }
    return -1;
}

// Checks a found route against the oracle: its step count, and every step a legal move between
// free cells.
void CheckRoute(const CGrid& grid, const std::vector<bool>& blocked, const CPathTW* path, Cell s, Cell g,
                bool diagonal, int64_t expectedSteps) {
    const std::vector<Point> points = PointsOf(path);
    std::vector<Cell> route;
    for (const Point& p : points) route.push_back({grid.ColumnOf(int64_t(p.x)), grid.RowOf(int64_t(p.y))});
    ASSERT_GE(route.size(), 2u);
    EXPECT_EQ(route.front().i, s.i);
    EXPECT_EQ(route.front().j, s.j);
    EXPECT_EQ(route.back().i, g.i);
    EXPECT_EQ(route.back().j, g.j);
    // Within one cell the route is still two points, start and goal, so the rule of one step
    // between neighbouring points doesn't hold and the checks below are skipped.
    if (expectedSteps == 0) {  // the start and the goal alone
        EXPECT_EQ(route.size(), 2u);
        return;
    }
    std::string shown;
    for (const Cell& c : route) shown += " (" + std::to_string(c.i) + "," + std::to_string(c.j) + ")";
    ASSERT_EQ(int64_t(route.size()) - 1, expectedSteps) << shown;
    for (size_t k = 1; k < route.size(); ++k) {
        const Cell a = route[k - 1], b = route[k];
        const int64_t di = b.i - a.i, dj = b.j - a.j;
        ASSERT_FALSE(blocked[b.i * grid.rows + b.j]);
        ASSERT_TRUE(std::abs(di) + std::abs(dj) == 1 || (diagonal && std::abs(di) == 1 && std::abs(dj) == 1))
            << "step " << k;
        // A diagonal step changes both indices, and the two cells it passes between, (a.i + di,
        // a.j) and (a.i, a.j + dj), must be free as well.
        if (di != 0 && dj != 0) {
            EXPECT_FALSE(blocked[(a.i + di) * grid.rows + a.j]);
            EXPECT_FALSE(blocked[a.i * grid.rows + a.j + dj]);
        }
    }
}

TEST(GridRoutes, AgreeWithAnIndependentSearchOnRandomGrids) {
    // The fixed seed makes a run repeatable with one standard library. The distributions may draw
    // other values with another library, so the totals at the end are only lower bounds.
    std::mt19937 random(1234);
    const int32_t w = 23, h = 17, cell = 10;
    int found = 0, refused = 0;
    for (double density : {0.0, 0.15, 0.3, 0.45}) {
        for (bool diagonal : {false, true}) {
            for (int trial = 0; trial < 40; ++trial) {
                CGrid grid(-50, 30, w, h, cell, cell);
                std::vector<bool> blocked(size_t(w) * h);
                for (int64_t i = 0; i < w; ++i)
                    for (int64_t j = 0; j < h; ++j)
                        if (std::uniform_real_distribution<>(0, 1)(random) < density) {
                            blocked[i * h + j] = true;
                            grid.SetCell(i, j, -1);
                        }
                const std::vector<int32_t> before = grid.cells;
                // The ranges cover the grid exactly: x from -50 to 179 and y from 30 to 199.
                // Starting at -50 puts negative coordinates to the test too.
                std::uniform_int_distribution<int32_t> xs(-50, -50 + w * cell - 1), ys(30, 30 + h * cell - 1);
                const int32_t x0 = xs(random), y0 = ys(random), x1 = xs(random), y1 = ys(random);
                const Cell s{grid.ColumnOf(x0), grid.RowOf(y0)}, g{grid.ColumnOf(x1), grid.RowOf(y1)};
                // The oracle never looks at whether its start cell is blocked, so blocked ends are
                // settled here and count as no route.
                const bool endsFree = !blocked[s.i * h + s.j] && !blocked[g.i * h + g.j];
                const int64_t steps = endsFree ? OracleSteps(blocked, w, h, s, g, diagonal) : -1;
                CPathTW* path = CPathTW::Create();
                const bool ok = grid.FindPath(path, x0, y0, x1, y1, diagonal);
                ASSERT_EQ(ok, steps >= 0) << density << " " << diagonal << " " << trial;
                if (ok) {
                    ++found;
                    CheckRoute(grid, blocked, path, s, g, diagonal, steps);
                } else {
                    ++refused;
                    EXPECT_EQ(path->GetPointCount(), 0);
                }
                EXPECT_EQ(grid.cells, before);
                DeletePath(path);
            }
        }
    }
    // Of the 320 trials enough must end each way, or the comparison could pass while hardly
    // testing routes or refusals.
    EXPECT_GT(found, 50);
    EXPECT_GT(refused, 10);
}

// From the centre of an open grid with diagonals the frontier is a ring of 8r cells, which passes
// the queue's first 4096 entries.
TEST(GridRoutes, AWideFrontierGrowsTheQueue) {
    // The centre is cell 520 and the goal lies 518 columns away, where a full ring has 8 * 518 =
    // 4144 cells, more than the 4096 entries.
    const int32_t n = 1041;
    CGrid grid(0, 0, n, n, 1, 1);
    grid.SetCell(3, 2, -1);
    std::vector<bool> blocked(size_t(n) * n);
    blocked[3 * n + 2] = true;
    CPathTW* path = CPathTW::Create();
    ASSERT_TRUE(grid.FindPath(path, n / 2, n / 2, 2, 3, true));
    EXPECT_GT(GetSearchQueue().Capacity(), 4096u);
    CheckRoute(grid, blocked, path, {n / 2, n / 2}, {2, 3}, true, OracleSteps(blocked, n, n, {n / 2, n / 2}, {2, 3}, true));
    for (int32_t cell : grid.cells) ASSERT_LE(cell, 0);
    DeletePath(path);
}

TEST(SearchQueueTest, GrowingKeepsTheOrderFromTheReadPosition) {
    SearchQueue queue;
    queue.Reset();
    for (int32_t k = 0; k < 3000; ++k) queue.Push(k);
    // Popping all 3000 leaves the read position at 3000. The next 1096 entries fill the ring to
    // its end at 4096 and later ones wrap to the front, so growing must join the two parts in
    // reading order. The 5000 entries need one doubling, to 8192.
    for (int32_t k = 0; k < 3000; ++k) ASSERT_EQ(queue.Pop(), k);
    // The ring now wraps: fill it past its capacity.
    for (int32_t k = 0; k < 5000; ++k) queue.Push(k);
    EXPECT_EQ(queue.Capacity(), 8192u);
    for (int32_t k = 0; k < 5000; ++k) ASSERT_EQ(queue.Pop(), k);
    EXPECT_TRUE(queue.Empty());
}

// ---- drawing ----

class GridDraw : public twtest::RenderTest {};

TEST_F(GridDraw, OneFilledRectanglePerCellInColumnOrder) {
    CGrid grid(10, 20, 2, 1, 8, 6);
    grid.SetCell(1, 0, -1);
    SetDrawAlpha(0.5);
    auto v = twtest::DumpVertices([&] { grid.Draw(); });
    // Each cell gives five vertices, so the second cell starts at v[5], at x = 10 + 8 = 18. The
    // far corner lies 0.01 beyond the cell, at 18.01, and the alpha of 0.5 becomes 0x7F, since
    // 127.5 is cut to 127.
    ASSERT_EQ(v.size(), 10u);
    EXPECT_EQ(v[0].x, 10);
    EXPECT_EQ(v[0].y, 20);
    EXPECT_EQ(v[2].x, 18.01f);
    EXPECT_EQ(v[2].y, 26.01f);
    EXPECT_EQ(v[5].x, 18);
    EXPECT_EQ(v[7].x, 26.01f);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(v[k].colour, 0x7F008000u) << k;
    for (int k = 5; k < 10; ++k) EXPECT_EQ(v[k].colour, 0x7F0000FFu) << k;

    CGrid empty(0, 0, 0, 3, 8, 8);
    EXPECT_TRUE(twtest::DumpVertices([&] { empty.Draw(); }).empty());
}

}  // namespace
