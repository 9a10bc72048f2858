// The path resource: the curve its points make, positions along it, the transformations, the
// line strip draw_path hands to the render core, and the PATH chunk reader with its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "GameFileFixture.h"
#include "paths/Path.h"
#include "twvm/Converters.h"
#include "twvm/Object.h"
#include "twvm/VM.h"
#include "wad/Wad.h"

namespace tw {
namespace {

// A plain coordinate pair for the tables below; MakePath supplies the speed that a real path point
// also carries.
struct Point {
    float x, y;
};

// Builds a path the way a caller would, settings first and then one AddPoint for each entry, with
// a fixed speed of 100. The path is a table resource, so the test that calls this must hand the
// result to DeletePath.
CPathTW* MakePath(int32_t kind, bool closed, int32_t precision, const std::vector<Point>& points) {
    CPathTW* path = CPathTW::Create();
    path->SetKind(kind);
    path->SetClosed(closed);
    path->SetPrecision(precision);
    for (const Point& p : points) path->AddPoint(p.x, p.y, 100);
    return path;
}

// One row of the table in CountsAndLengths. curveCount is the number of points on the computed
// curve, not the number of points added, and length is measured along that curve.
struct CurveCase {
    const char* what;
    int32_t kind;
    bool closed;
    int32_t precision;
    std::vector<Point> points;
    int32_t curveCount;
    float length;
};

// Builds the same path in two ways for the four mixes of straight or smooth and open or closed,
// then compares the resulting curves. The comparisons are exact rather than near because the same
// input should go through the same arithmetic.
TEST(PathCurve, SettingEveryPointAtOnceMatchesAddingThem) {
    const std::vector<Point> points = {{0, 0}, {30, 40}, {30, 100}, {-5, 7}};
    for (int32_t kind : {0, 1}) {
        for (bool closed : {false, true}) {
            CPathTW* added = MakePath(kind, closed, 4, points);
            std::vector<PathPoint> raw;
            for (const Point& p : points) raw.push_back({p.x, p.y, 100});
            // No precision is set on this path, while the added one gets 4. For the smooth kinds
            // the comparison therefore relies on a new path's own precision giving the same
            // subdivision as 4.
            CPathTW* set = CPathTW::Create();
            // A leftover point, so that the counts match only if SetPoints replaces the old points
            // instead of appending to them.
            set->AddPoint(9, 9, 9);
            set->SetPoints(kind, closed, raw.data(), static_cast<int32_t>(raw.size()));
            EXPECT_EQ(set->GetKind(), kind);
            EXPECT_EQ(set->GetClosed(), closed);
            ASSERT_EQ(set->GetPointCount(), added->GetPointCount());
            ASSERT_EQ(set->GetCurveCount(), added->GetCurveCount());
            EXPECT_EQ(set->GetLength(), added->GetLength());
            for (int32_t k = 0; k < set->GetCurveCount(); ++k) {
                EXPECT_EQ(set->GetCurve()[k].x, added->GetCurve()[k].x);
                EXPECT_EQ(set->GetCurve()[k].y, added->GetCurve()[k].y);
            }
            // A null array with a negative count has to act as an empty list: the points go away,
            // and the curve is recomputed so that its length falls to 0.
            set->SetPoints(kind, closed, nullptr, -3);
            EXPECT_EQ(set->GetPointCount(), 0);
            EXPECT_EQ(set->GetLength(), 0);
            DeletePath(added);
            DeletePath(set);
        }
    }
}

TEST(PathCurve, CountsAndLengths) {
    // A closed straight curve repeats its first point at the end. The triangle therefore has 4
    // curve points, and its length is 100 + 100 + 141.42 = 341.42; a single closed point gives 2
    // curve points with no distance between them. An open smooth curve gets its two end points
    // besides the subdivided ones, so at precision 0 only the straight line between the ends is
    // left, while a closed one has no ends to keep and comes out empty.
    const CurveCase cases[] = {
        {"closed straight single point", 0, true, 4, {{5, 5}}, 2, 0},
        {"closed straight triangle", 0, true, 4, {{0, 0}, {100, 0}, {100, 100}}, 4, 200 + std::sqrt(20000.0f)},
        {"open straight triangle", 0, false, 4, {{0, 0}, {100, 0}, {100, 100}}, 3, 200},
        {"smooth open two points is the straight line", 1, false, 4, {{0, 0}, {100, 0}}, 2, 100},
        {"smooth segment within 4 units gives its middle only", 1, false, 8, {{0, 0}, {2, 0}, {4, 0}}, 3, 4},
        {"smooth open at precision 0 keeps the ends only", 1, false, 0, {{0, 0}, {50, 80}, {100, 0}}, 2,
         100},
        {"smooth closed at precision 0 has no curve", 1, true, 0, {{0, 0}, {50, 80}, {100, 0}}, 0, 0},
    };
    for (const CurveCase& c : cases) {
        CPathTW* path = MakePath(c.kind, c.closed, c.precision, c.points);
        EXPECT_EQ(path->GetCurveCount(), c.curveCount) << c.what;
        // The lengths are sums of float square roots, so they are compared with a small tolerance,
        // unlike the counts.
        EXPECT_NEAR(path->GetLength(), c.length, 1e-3) << c.what;
        DeletePath(path);
    }
}

// Three points on an open path make a single smooth segment, so precision 8 allows 255 + 2 = 257
// curve points. The lower bound of 100 makes sure that a curve this large really is subdivided,
// since an empty or straight result would also satisfy the upper bound.
TEST(PathCurve, SmoothSegmentsStayWithinTheirDepth) {
    // A large open curve: each segment adds at most 2^8 - 1 points, the two ends come on top.
    CPathTW* path = MakePath(1, false, 8, {{0, 0}, {5000, 0}, {5000, 5000}});
    EXPECT_GT(path->GetCurveCount(), 100);
    EXPECT_LE(path->GetCurveCount(), 255 + 2);
    // The curve starts and ends on the end points and never reaches the corner.
    const PathCurvePoint* curve = path->GetCurve();
    EXPECT_EQ(curve[0].x, 0);
    EXPECT_EQ(curve[path->GetCurveCount() - 1].y, 5000);
    // The middle point only pulls the curve towards itself, so no curve point may equal (5000, 0)
    // exactly.
    for (int32_t i = 0; i < path->GetCurveCount(); ++i) EXPECT_FALSE(curve[i].x == 5000 && curve[i].y == 0);
    DeletePath(path);
}

// A position is a fraction of the curve's length, and speed is interpolated along with x and y.
// Halfway between speeds 100 and 50 gives 75.
TEST(PathCurve, PositionsInterpolatePositionAndSpeed) {
    CPathTW* path = CPathTW::Create();
    path->SetClosed(false);
    path->AddPoint(0, 0, 100);
    path->AddPoint(100, 0, 50);
    const PathPoint half = path->GetPosition(0.5f);
    EXPECT_FLOAT_EQ(half.x, 50);
    EXPECT_FLOAT_EQ(half.y, 0);
    EXPECT_FLOAT_EQ(half.speed, 75);
    // Fractions outside 0 to 1 stop at the ends of the path: -3 gives the first point and 7 the
    // last.
    EXPECT_FLOAT_EQ(path->GetPosition(-3).x, 0);
    EXPECT_FLOAT_EQ(path->GetPosition(7).x, 100);
    // NaN compares false with everything, so a clamp made of plain comparisons can let it through.
    // The path has to answer with its start instead.
    EXPECT_FLOAT_EQ(path->GetPosition(std::numeric_limits<float>::quiet_NaN()).x, 0);

    // Half of the closed triangle's 341.42 units is 170.71: 100 units use up the first side, and
    // the other 70.71 lead up the second. This shows that the fraction follows distance and not
    // the point number, and that the closing side counts.
    CPathTW* triangle = MakePath(0, true, 4, {{0, 0}, {100, 0}, {100, 100}});
    const PathPoint mid = triangle->GetPosition(0.5f);
    EXPECT_FLOAT_EQ(mid.x, 100);
    EXPECT_NEAR(mid.y, 70.71, 0.01);
    DeletePath(path);
    DeletePath(triangle);
}

// Insertion accepts an index from 0 up to the count, while deleting and changing need an existing
// point. Calls outside those ranges must leave the path as it was, without an error.
TEST(PathEdit, PointsByIndex) {
    CPathTW* path = MakePath(0, false, 4, {{0, 0}, {10, 0}});
    path->InsertPoint(2, 20, 0, 100);  // at count: appends
    path->InsertPoint(4, 30, 0, 100);  // past count: nothing
    path->InsertPoint(-1, 30, 0, 100);
    path->DeletePoint(3);  // at count: nothing
    path->ChangePoint(3, 1, 1, 1);
    // Of the calls above only the first insertion took effect, leaving x at 0, 10 and 20 and a
    // length of 20.
    EXPECT_EQ(path->GetPointCount(), 3);
    EXPECT_FLOAT_EQ(path->GetLength(), 20);
    // AddPoint returns the index of the new point, which is the count before the call.
    EXPECT_EQ(path->AddPoint(40, 0, 100), 3);
    path->DeletePoint(0);
    // Deleting point 0 moves the later points down by one, so the point with x 10 now comes first.
    // Reading past the end gives a point with speed 0 rather than a stray memory value.
    EXPECT_FLOAT_EQ(path->GetPoint(0).x, 10);
    EXPECT_FLOAT_EQ(path->GetPoint(9).speed, 0);
    DeletePath(path);
}

TEST(PathEdit, AppendingAPathToItselfDoublesItsPoints) {
    CPathTW* path = MakePath(0, false, 4, {{0, 0}, {10, 0}, {10, 10}});
    // Grown many times over, so that the point array moves under the copy.
    for (int i = 0; i < 5; ++i) path->Append(path);
    // Each append doubles the count: 3, 6, 12, 24, 48, 96. A copy loop that read the growing count
    // as its limit would not stop at these numbers.
    ASSERT_EQ(path->GetPointCount(), 3 * 32);
    // Steps through the copies three points at a time, checking the first and last point of each
    // triple, so that a copy read from moved memory or in the wrong order is noticed.
    for (int32_t i = 0; i < path->GetPointCount(); i += 3) {
        EXPECT_FLOAT_EQ(path->GetPoint(i).x, 0);
        EXPECT_FLOAT_EQ(path->GetPoint(i + 2).y, 10);
    }
    DeletePath(path);
}

TEST(PathTransform, AboutTheMiddleOfTheBoundingBox) {
    CPathTW* square = MakePath(0, true, 4, {{0, 0}, {100, 0}, {100, 100}, {0, 100}});
    // The box's middle is (50, 50). With y pointing down, a turn by 90 degrees takes an offset
    // (dx, dy) to (dy, -dx), so the corner (0, 0) with offset (-50, -50) lands on (0, 100).
    square->Rotate(90);
    const Point rotated[] = {{0, 100}, {0, 0}, {100, 0}, {100, 100}};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(square->GetPoint(i).x, rotated[i].x, 1e-3) << i;
        EXPECT_NEAR(square->GetPoint(i).y, rotated[i].y, 1e-3) << i;
    }

    // The middle of this line's box is (20, 40), and the three steps build on each other. Mirror
    // swaps the x values 10 and 30, and Flip swaps the y values 20 and 60.
    CPathTW* line = MakePath(0, false, 4, {{10, 20}, {30, 60}});
    line->Mirror();
    EXPECT_FLOAT_EQ(line->GetPoint(0).x, 30);
    line->Flip();
    EXPECT_FLOAT_EQ(line->GetPoint(0).y, 60);
    // Scaling works on offsets from the middle. The x offsets of 10 and -10 double, giving 40 and
    // 0, and a y factor of 0 puts both points on y 40, so the length becomes 40.
    line->Scale(2, 0);
    EXPECT_FLOAT_EQ(line->GetPoint(0).x, 40);
    EXPECT_FLOAT_EQ(line->GetPoint(1).x, 0);
    EXPECT_FLOAT_EQ(line->GetPoint(0).y, 40);
    EXPECT_FLOAT_EQ(line->GetLength(), 40);
    DeletePath(square);
    DeletePath(line);
}

// An index held by game code must not come to mean a different path later. A deleted path's slot
// stays empty, and the next path gets a fresh index.
TEST(PathTable, DeletedSlotsAreNotReused) {
    CPathTW* first = CPathTW::Create();
    VXObjectBase* wrapper = first->GetWrapperUntraced();
    const int32_t index = first->tableIndex;
    // Other tests in the same process may have left paths in the table, so the count is compared
    // with this value instead of a fixed number.
    const int32_t live = PathCount();
    DeletePath(first);
    EXPECT_EQ(first->tableIndex, -1);
    EXPECT_EQ(FindPath(index), nullptr);
    EXPECT_EQ(PathCount(), live - 1);
    // A reference that outlives the deletion converts to -1, the mark of a path without a slot,
    // and not to its former index.
    EXPECT_EQ(ToAssetIndex<CPathTW>(BoxObject(wrapper)), -1);
    CPathTW* next = CPathTW::Create();
    // The first path was the newest entry when it was made, so the next index follows directly on
    // it, whether or not its slot is empty.
    EXPECT_EQ(next->tableIndex, index + 1);
    DeletePath(next);
}

// ---- drawing ----

class RecordingSink : public PathDrawSink {
public:
    // Draw asks for room and then fills the returned array, which therefore has to stay in place
    // after this call. The kinds pile up over the calls, while the vertices hold just the latest
    // request. An empty kinds list shows that Draw never asked for anything.
    PathVertex* Reserve(int32_t kind, int32_t count) override {
        kinds.push_back(kind);
        vertices.resize(static_cast<size_t>(count));
        return vertices.data();
    }
    std::vector<int32_t> kinds;
    std::vector<PathVertex> vertices;
};

class PathDraw : public ::testing::Test {
protected:
    // The sink is a global pointer to a member of this fixture. It has to be cleared in TearDown,
    // or later drawing would write through a pointer to a destroyed object.
    void SetUp() override { SetPathDrawSink(&sink); }
    void TearDown() override { SetPathDrawSink(nullptr); }
    RecordingSink sink;
};

TEST_F(PathDraw, VertexCountsFollowTheLength) {
    // The expected counts agree with the length divided by 4 and rounded half to even, plus one
    // vertex for a closed path: 6 gives 1.5 and so 2, 10 gives 2.5 and so 2, 14 gives 3.5 and so
    // 4. Length 2 gives 0.5 and so 0, and then even the closed path draws nothing.
    struct DrawCase {
        float length;
        bool closed;
        size_t vertices;
    } cases[] = {{2, false, 0}, {2, true, 0}, {6, false, 2}, {6, true, 3}, {10, false, 2}, {14, false, 4}};
    for (const DrawCase& c : cases) {
        // A closed path doubles back over its line: half the length each way.
        const float reach = c.closed ? c.length / 2 : c.length;
        CPathTW* path = MakePath(0, c.closed, 4, {{0, 0}, {reach, 0}});
        // When Draw skips a path it leaves the sink untouched, so what the previous case recorded
        // has to be cleared first.
        sink.kinds.clear();
        sink.vertices.clear();
        path->Draw(0, 0, true);
        EXPECT_EQ(sink.vertices.size(), c.vertices) << c.length << (c.closed ? " closed" : " open");
        if (c.vertices == 0) {
            EXPECT_TRUE(sink.kinds.empty());
        }
        DeletePath(path);
    }
}

TEST_F(PathDraw, RelativeStripStartsAtThePositionGiven) {
    CPathTW* path = MakePath(0, false, 4, {{100, 100}, {140, 100}});
    // The draw state is global. It is put back right after the draw and before the assertions,
    // because a failing ASSERT leaves the test at once and would otherwise leak these values into
    // later tests.
    GetPathDrawState() = {5, 0x0000FF, 0.5f};
    path->Draw(10, 20, false);
    GetPathDrawState() = {};
    // The length of 40 gives 10 vertices, 4 units apart. The strip is shifted so that its first
    // point (100, 100) falls on (10, 20), and the last vertex is at 10 + 9 * 4 = 46.
    ASSERT_EQ(sink.vertices.size(), 10u);
    EXPECT_EQ(sink.kinds, std::vector<int32_t>{kPrimitiveLineStrip});
    EXPECT_FLOAT_EQ(sink.vertices[0].x, 10);
    EXPECT_FLOAT_EQ(sink.vertices[0].y, 20);
    EXPECT_FLOAT_EQ(sink.vertices[9].x, 46);  // one step short of the end
    EXPECT_FLOAT_EQ(sink.vertices[0].z, 5);
    // The state's 0.5 becomes the top byte 0x80, above the 24 bits of the colour.
    EXPECT_EQ(sink.vertices[0].colour, 0x800000FFu);
    DeletePath(path);
}

// Both coordinates fit in a float, but their distance of 6e38 is beyond its largest value of about
// 3.4e38, so the length is infinite. No vertex count can be made from that, and Draw must not
// reach the sink at all.
TEST_F(PathDraw, ALengthPastTheFloatRangeDrawsNothing) {
    CPathTW* path = MakePath(0, false, 4, {{-3e38f, 0}, {3e38f, 0}});
    ASSERT_TRUE(std::isinf(path->GetLength()));
    path->Draw(0, 0, true);
    EXPECT_TRUE(sink.kinds.empty());
    DeletePath(path);
}

// ---- the PATH chunk ----

struct Record {
    const char* name;  // null: none
    // These are raw file words: closed is an integer so that values other than 0 and 1 can be
    // stored, and count is written as given, whatever the number of words, so that a record can
    // claim more points than it has.
    int32_t kind, closed, precision, count;
    std::vector<float> words;  // x, y, speed per point
};

// Writes a game file with two chunks: RREF, which ties each resource name to its position in
// names, and PATH with the records. A path finds its table index through its name, so leaving a
// name out of names produces a path without a slot. The returned string is what LoadGame takes.
std::string WritePathGame(const char* file, const std::vector<Record>& records, const std::vector<const char*>& names) {
    return test::WriteGame(file, [&](WAD& wad) {
        wad.BeginChunk("RREF");
        WriteRecordList(wad, names.size(), [&](size_t i) {
            wad.WriteStringRef(names[i]);
            wad.WriteByte(0);
            wad.WriteByte(0);
            wad.WriteUInt32(static_cast<uint32_t>(i));
        });
        wad.BeginChunk("PATH");
        WriteRecordList(wad, records.size(), [&](size_t i) {
            const Record& r = records[i];
            if (r.name)
                wad.WriteStringRef(r.name);
            else
                wad.WriteStringRef(std::nullopt);
            // Negative values wrap on the way to unsigned, so -1 is stored as 0xFFFFFFFF and reads
            // back as -1 when taken as a signed word.
            for (int32_t word : {r.kind, r.closed, r.precision, r.count}) wad.WriteUInt32(static_cast<uint32_t>(word));
            for (float f : r.words) wad.WriteFloat(f);
        });
    });
}

// Uses odd but loadable values: closed stored as 7, which has to read as true, a precision of 100
// and one of -5. The reader keeps such settings instead of refusing the file.
TEST(PathChunk, ReadsRecordsAsStored) {
    const std::string game = WritePathGame(
        "paths_read",
        {{"pth_read_stored", 1, 7, 100, 3, {0, 0, 100, 4000, 0, 50, 4000, 4000, 25}},
         {"pth_read_unnamed_in_refs", 0, 0, -5, 1, {1, 2, 3}}},
        {"pth_read_stored"});
    const test::LoadOutcome outcome = test::LoadGame(game);
    ASSERT_TRUE(outcome.ok) << outcome.output;
    CPathTW* path = FindPath(0);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->name, "pth_read_stored");
    EXPECT_EQ(path->GetKind(), 1);
    EXPECT_TRUE(path->GetClosed());
    // Kept as stored, while the subdivision depth stays bounded.
    EXPECT_EQ(path->GetPrecision(), 100);
    // A closed path of three points has three smooth segments. At the depth limit of 8 each adds
    // at most 255 points, and the closing point makes 766.
    EXPECT_LE(path->GetCurveCount(), 3 * 255 + 1);
    EXPECT_FLOAT_EQ(path->GetPoint(1).speed, 50);
    // A name the resource names lack: no table slot, but its global.
    VXObjectBase* global = GetGlobalObject();
    const twval other = global->OpGetByName("pth_read_unnamed_in_refs");
    EXPECT_EQ(ToAssetIndex<CPathTW>(other), -1);
    EXPECT_TRUE(ValueIsObjectTag(other));
    EXPECT_EQ(ToAssetIndex<CPathTW>(global->OpGetByName("pth_read_stored")), 0);
}

// Each record claims a count its data can't back, and the whole load has to fail. The count of
// 0x10000000 needs 3,221,225,472 bytes at 12 bytes a point, more than a signed 32-bit size can
// hold. The last record claims 4 points, or 48 bytes, but brings only 20.
TEST(PathChunk, RefusesPointCountsThatDoNotFit) {
    const Record bad[] = {
        {"pth_negative", 0, 1, 4, -1, {}},
        {"pth_past_the_file", 0, 1, 4, 0x10000000, {1, 2, 3}},
        {"pth_past_the_chunk", 0, 1, 4, 4, {1, 2, 3, 4, 5}},
    };
    for (const Record& r : bad) {
        const std::string game = WritePathGame(r.name, {r}, {});
        const test::LoadOutcome outcome = test::LoadGame(game);
        EXPECT_FALSE(outcome.ok) << r.name;
        // Checks the reason as well as the failure, so that a file broken in some other way
        // doesn't pass for a refused PATH chunk.
        EXPECT_NE(outcome.output.find("Handler failed to parse chunk with ID: PATH"), std::string::npos)
            << outcome.output;
    }
}

// tests/wad/games/paths, written by wadtool: every field as its description gives it.
TEST(PathChunk, ToolWrittenPathsReadBackEqual) {
    // Captures what the loader prints so that it can be shown if loading fails. The capture is
    // ended before the ASSERT, which could otherwise leave the test with stdout still redirected.
    testing::internal::CaptureStdout();
    const bool loaded = LoadWad(WAD_TEST_GAMES "/paths.wad");
    const std::string output = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded) << output;
    struct Expected {
        const char* name;
        int32_t kind;
        bool closed;
        int32_t precision;
        std::vector<PathPoint> points;
    } expected[] = {
        {"pth_square", 0, true, 4, {{0, 0, 100}, {64, 0, 50}, {64, 64, 200}, {0, 64, 100}}},
        {"pth_curve", 1, false, 9, {{-10.5f, 3.25f, 100}, {120, 40, 75.5f}, {300, -80, 100}}},
        {"pth_empty", 1, false, 0, {}},
    };
    VXObjectBase* global = GetGlobalObject();
    for (const Expected& e : expected) {
        // Goes from name to global, from global to index and from index to path, so the test also
        // covers the table registration and doesn't depend on the order of the expected list.
        const CPathTW* path = FindPath(ToAssetIndex<CPathTW>(global->OpGetByName(e.name)));
        ASSERT_NE(path, nullptr) << e.name;
        EXPECT_EQ(path->name, e.name);
        EXPECT_EQ(path->GetKind(), e.kind) << e.name;
        EXPECT_EQ(path->GetClosed(), e.closed) << e.name;
        EXPECT_EQ(path->GetPrecision(), e.precision) << e.name;
        ASSERT_EQ(path->GetPointCount(), static_cast<int32_t>(e.points.size())) << e.name;
        for (size_t i = 0; i < e.points.size(); ++i) {
            const PathPoint p = path->GetPoint(static_cast<int32_t>(i));
            // Exact comparison works here because the fractions used, such as 3.25 and 75.5, have
            // exact float values.
            EXPECT_EQ(p.x, e.points[i].x) << e.name << " " << i;
            EXPECT_EQ(p.y, e.points[i].y) << e.name << " " << i;
            EXPECT_EQ(p.speed, e.points[i].speed) << e.name << " " << i;
        }
    }
    // Slot 0 holds the closed square: four sides of 64, the closing one included.
    EXPECT_FLOAT_EQ(FindPath(0)->GetLength(), 256);
}

}  // namespace
}  // namespace tw
