/*
 * Holds each route as an array of control points and derives from it a second array, the curve,
 * which carries the running distance to each of its points. Editors and the file loader write the
 * control points or settings and then rebuild the curve, so queries and drawing read only finished
 * results. Loading goes from the chunk handler through one object per record to registration in a
 * table shared by the whole program. Drawing samples the curve by fraction of length and writes
 * vertices into a sink that must be set beforehand.
 */
#include "paths/Path.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "base/MemoryManager.h"
#include "twvm/Heap.h"
#include "twvm/Object.h"
#include "core/CoreChunks.h"
#include "wad/WadReader.h"

namespace tw {

namespace {

// A function-local static is built on first use, so the table works whatever order other static
// objects start in. Deleted paths leave null slots, which keeps every other index valid.
ResourceTable& Paths() {
    static ResourceTable table;
    return table;
}

PathDrawSink* gDrawSink = nullptr;

PathPoint Midpoint(const PathPoint& a, const PathPoint& b) {
    return {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.speed + b.speed) / 2};
}

// Left squared to save a root; callers compare it with a squared limit. Speed plays no part in the
// distance.
float SquaredDistance(const PathPoint& a, const PathPoint& b) {
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    return dx * dx + dy * dy;
}

// Curve growth: a few points at a time, as smooth segments add them one by one.
constexpr int32_t kCurveGrowth = 11;
// Spare room added by InsertPoint when the array is full: an empty path gets space for 6 points,
// and the seventh insertion raises it to 12.
constexpr int32_t kPointGrowth = 6;

}  // namespace

CPathTW::CPathTW() = default;

CPathTW::~CPathTW() {
    TW_FREE(points_);
    TW_FREE(curve_);
}

// The index is the table size before the push, so it matches the slot the path lands in. The live
// count is kept apart from the size because emptied slots stay in the list.
CPathTW* CPathTW::Create() {
    auto* path = new CPathTW;
    ResourceTable& table = Paths();
    path->tableIndex = static_cast<int32_t>(table.items.size());
    GCAddRoot(path);
    table.items.push_back(path);
    table.count += 1;
    return path;
}

// The name is stored only while the path has no table slot; one that already has an index keeps
// its name.
void CPathTW::Register(ResourceRefs* refs, const char* pathName) {
    if (tableIndex == -1) name = pathName;
    AddResourceByName(Paths(), refs, this, pathName);
}

// A record is the name reference at offset 0, four 32-bit integers at 4 to 16, then 12 bytes per
// point from 20. With 3 points it takes 20 + 36 = 56 bytes. All checks come before the first
// change to the path, so a refused record leaves it untouched and unregistered.
bool CPathTW::LoadFromChunk(ResourceRefs* refs, int64_t record, LoadedWad* wad, int64_t chunkEnd) {
    int32_t kind, closed, precision, count;
    if (!WadReadI32(wad, record + 4, &kind) || !WadReadI32(wad, record + 8, &closed) ||
        !WadReadI32(wad, record + 12, &precision) || !WadReadI32(wad, record + 16, &count))
        return false;
    // The product is taken in 64 bits, since a large count times 12 would overflow an int32 and
    // could slip past the range check.
    if (count < 0 || !WadRangeOk(wad, record + 20, int64_t{count} * 12)) return false;
    if (chunkEnd >= 0 && record + 20 + int64_t{count} * 12 > chunkEnd) return false;
    const char* text = nullptr;
    if (!WadStringAt(wad, record, &text)) return false;

    // A path without a name has no entry among the load's names and no global to define.
    if (text && *text) Register(refs, text);
    kind_ = kind;
    closed_ = closed != 0;
    precision_ = precision;
    ReservePoints(count);
    if (count > 0) std::memcpy(points_, wad->data + record + 20, static_cast<size_t>(count) * sizeof(PathPoint));
    pointCount_ = count;
    ComputeInternal();
    return true;
}

// ---- queries ----

PathPoint CPathTW::GetPoint(int32_t i) const {
    if (i < 0 || i >= pointCount_) return {0, 0, 0};
    return points_[i];
}

// Scans for the curve span that holds distance t * length, then interpolates position and speed
// within it. With curve points (0,0), (10,0), (10,30) the distances are 0, 10, 40; t = 0.5 gives d
// = 20, span 1, f = 10/30, and so the position (10,10).
PathPoint CPathTW::GetPosition(float t) const {
    PathPoint result{0, 0, 100};
    if (curveCount_ <= 0) return result;
    t = std::clamp(t, 0.0f, 1.0f);
    // Clamping lets a NaN through, because its comparisons are all false, so it is turned into the
    // start here.
    if (std::isnan(t)) t = 0;
    const PathCurvePoint* c = curve_;
    if (curveCount_ == 1 || length_ == 0 || t == 0) return {c[0].x, c[0].y, c[0].speed};
    if (t == 1) {
        const PathCurvePoint& last = c[curveCount_ - 1];
        return {last.x, last.y, last.speed};
    }
    const float d = t * length_;
    // The scan stops at curveCount_ - 2 at the latest, so k + 1 is a valid index even if rounding
    // puts d at the full length.
    int32_t k = 0;
    while (k < curveCount_ - 2 && !(d < c[k + 1].length)) ++k;
    result = {c[k].x, c[k].y, c[k].speed};
    const float span = c[k + 1].length - c[k].length;
    // Coinciding neighbours give a span of zero; the division is skipped and point k stands as the
    // result.
    if (span != 0) {
        const float f = (d - c[k].length) / span;
        result.x += (c[k + 1].x - c[k].x) * f;
        result.y += (c[k + 1].y - c[k].y) * f;
        result.speed += (c[k + 1].speed - c[k].speed) * f;
    }
    return result;
}

// ---- the curve ----

void CPathTW::AddCurvePoint(const PathPoint& p) {
    // Capacity outlives a rebuild, so recomputing a curve of the same size allocates nothing.
    if (curveCount_ >= curveCapacity_) {
        const int32_t capacity = curveCapacity_ + kCurveGrowth;
        curve_ = static_cast<PathCurvePoint*>(TW_REALLOC(curve_, static_cast<size_t>(curveCapacity_) * sizeof(PathCurvePoint),
                                                         static_cast<size_t>(capacity) * sizeof(PathCurvePoint)));
        curveCapacity_ = capacity;
    }
    // The distance is a placeholder until ComputeInternal fills it in after the last point is
    // added.
    curve_[curveCount_++] = {p.x, p.y, p.speed, 0};
}

// A closed path repeats its first point at the end, so the closing side counts towards the length
// and t = 1 lands on the start.
void CPathTW::ComputeStraight() {
    for (int32_t i = 0; i < pointCount_; ++i) AddCurvePoint(points_[i]);
    if (closed_ && pointCount_ > 0) AddCurvePoint(points_[0]);
}

// Splits a quadratic Bezier curve with ends a and c and control b at its middle, m. The first half
// is added before m and the second after it, which keeps the curve points in travel order. The
// ends themselves are not added. Each level halves the curve, so depth 1 gives one point and depth
// 2 at most three.
void CPathTW::SubdivideCurve(int32_t depth, const PathPoint& a, const PathPoint& b, const PathPoint& c) {
    if (depth <= 0) return;
    const PathPoint m{(a.x + 2 * b.x + c.x) / 4, (a.y + 2 * b.y + c.y) / 4, (a.speed + 2 * b.speed + c.speed) / 4};
    // A half is split further only while its end is more than 4 units from the control point,
    // which spares short stretches needless points.
    if (SquaredDistance(a, b) > 16) SubdivideCurve(depth - 1, a, Midpoint(a, b), m);
    AddCurvePoint(m);
    if (SquaredDistance(b, c) > 16) SubdivideCurve(depth - 1, m, Midpoint(b, c), c);
}

void CPathTW::ComputeSmooth() {
    const int32_t n = pointCount_;
    if (n == 0) return;
    // A precision read from a game file is kept as it was stored; the depth stays bounded.
    const int32_t depth = std::clamp(precision_, 0, kPathMaxPrecision);
    // A segment runs from the middle of one side to the middle of the next, pulled towards the
    // control point between them. For (0,0), (100,0), (100,100) it goes from (50,0) to (100,50)
    // with middle point (87.5,12.5). Neighbouring segments share an end, so the joins are smooth;
    // the modulo wraps indices for closed paths.
    auto segment = [&](int32_t i) {
        const PathPoint& p = points_[i % n];
        const PathPoint& q = points_[(i + 1) % n];
        const PathPoint& r = points_[(i + 2) % n];
        SubdivideCurve(depth, Midpoint(p, q), q, Midpoint(q, r));
    };
    // An open curve starts and ends exactly on its outer control points, with n - 2 segments
    // between them. With one or two points there are no segments, just those ends.
    if (!closed_) {
        AddCurvePoint(points_[0]);
        for (int32_t i = 0; i + 2 < n; ++i) segment(i);
        AddCurvePoint(points_[n - 1]);
        return;
    }
    for (int32_t i = 0; i < n; ++i) segment(i);
    // At precision 0 the segments add nothing: there is no first point to close the curve with.
    if (curveCount_ > 0) {
        const PathCurvePoint first = curve_[0];
        AddCurvePoint({first.x, first.y, first.speed});
    }
}

// Must run after any change to points, kind, closed or precision, since the queries read only its
// results. Any kind other than smooth is built as straight, including odd values kept from a file.
// Points (0,0), (3,4), (3,10) get distances 0, 5, 11, and the length is 11.
void CPathTW::ComputeInternal() {
    curveCount_ = 0;
    if (kind_ == kPathSmooth)
        ComputeSmooth();
    else
        ComputeStraight();
    length_ = 0;
    if (curveCount_ == 0) return;
    curve_[0].length = 0;
    for (int32_t i = 1; i < curveCount_; ++i) {
        const float dx = curve_[i].x - curve_[i - 1].x;
        const float dy = curve_[i].y - curve_[i - 1].y;
        length_ += std::sqrt(dx * dx + dy * dy);
        curve_[i].length = length_;
    }
}

// ---- editors ----

void CPathTW::ReservePoints(int32_t capacity) {
    // Storage only grows here; Clear is what gives it back.
    if (capacity <= pointCapacity_) return;
    points_ = static_cast<PathPoint*>(TW_REALLOC(points_, static_cast<size_t>(pointCapacity_) * sizeof(PathPoint),
                                                 static_cast<size_t>(capacity) * sizeof(PathPoint)));
    pointCapacity_ = capacity;
}

// Kind, closed and precision survive. The curve fields are reset by hand, so no rebuild is needed.
void CPathTW::Clear() {
    TW_FREE(points_);
    TW_FREE(curve_);
    points_ = nullptr;
    curve_ = nullptr;
    pointCapacity_ = curveCapacity_ = 0;
    pointCount_ = curveCount_ = 0;
    length_ = 0;
}

void CPathTW::SetKind(int32_t kind) {
    kind_ = kind == kPathSmooth ? kPathSmooth : kPathStraight;
    ComputeInternal();
}

void CPathTW::SetClosed(bool closed) {
    closed_ = closed;
    ComputeInternal();
}

void CPathTW::SetPrecision(int32_t precision) {
    precision_ = std::clamp(precision, 0, kPathMaxPrecision);
    ComputeInternal();
}

void CPathTW::InsertPoint(int32_t i, float x, float y, float speed) {
    if (i < 0 || i > pointCount_) return;
    if (pointCount_ >= pointCapacity_) ReservePoints(pointCount_ + kPointGrowth);
    // The ranges overlap, hence memmove. Inserting at the end moves zero bytes, which is how
    // AddPoint uses it.
    std::memmove(points_ + i + 1, points_ + i, static_cast<size_t>(pointCount_ - i) * sizeof(PathPoint));
    points_[i] = {x, y, speed};
    pointCount_ += 1;
    ComputeInternal();
}

int32_t CPathTW::AddPoint(float x, float y, float speed) {
    InsertPoint(pointCount_, x, y, speed);
    return pointCount_ - 1;
}

void CPathTW::ChangePoint(int32_t i, float x, float y, float speed) {
    if (i < 0 || i >= pointCount_) return;
    points_[i] = {x, y, speed};
    ComputeInternal();
}

void CPathTW::DeletePoint(int32_t i) {
    if (i < 0 || i >= pointCount_) return;
    std::memmove(points_ + i, points_ + i + 1, static_cast<size_t>(pointCount_ - i - 1) * sizeof(PathPoint));
    pointCount_ -= 1;
    ComputeInternal();
}

void CPathTW::Assign(const CPathTW* source) {
    if (!source || source == this) return;
    kind_ = source->kind_;
    closed_ = source->closed_;
    precision_ = source->precision_;
    ReservePoints(source->pointCount_);
    if (source->pointCount_ > 0)
        std::memcpy(points_, source->points_, static_cast<size_t>(source->pointCount_) * sizeof(PathPoint));
    pointCount_ = source->pointCount_;
    ComputeInternal();
}

// Precision is left as it was. A negative count is taken as zero and empties the path.
void CPathTW::SetPoints(int32_t kind, bool closed, const PathPoint* points, int32_t count) {
    kind_ = kind == kPathSmooth ? kPathSmooth : kPathStraight;
    closed_ = closed;
    count = std::max(count, 0);
    ReservePoints(count);
    if (count > 0) std::memcpy(points_, points, static_cast<size_t>(count) * sizeof(PathPoint));
    pointCount_ = count;
    ComputeInternal();
}

void CPathTW::Append(const CPathTW* source) {
    if (!source || source->pointCount_ == 0) return;
    // The source may be this path, whose array the growth below moves: copy its points first.
    const std::vector<PathPoint> added(source->points_, source->points_ + source->pointCount_);
    const int64_t total = int64_t{pointCount_} + static_cast<int64_t>(added.size());
    // Keeps the array's byte size within int32, at most 178,956,970 points of 12 bytes; a larger
    // total leaves the path unchanged.
    if (total > std::numeric_limits<int32_t>::max() / static_cast<int64_t>(sizeof(PathPoint))) return;
    ReservePoints(static_cast<int32_t>(total));
    std::memcpy(points_ + pointCount_, added.data(), added.size() * sizeof(PathPoint));
    pointCount_ = static_cast<int32_t>(total);
    ComputeInternal();
}

void CPathTW::Reverse() {
    if (pointCount_ < 2) return;
    std::reverse(points_, points_ + pointCount_);
    ComputeInternal();
}

void CPathTW::Shift(float dx, float dy) {
    for (int32_t i = 0; i < pointCount_; ++i) {
        points_[i].x += dx;
        points_[i].y += dy;
    }
    ComputeInternal();
}

// The centre is the middle of the bounding box, not the average of the points, so clustered points
// don't pull it. Mirroring x values 10 and 30 uses centre 20: 10 becomes -10, then 10, then 30.
// Speeds are not touched.
template <class F>
void CPathTW::TransformAboutCentre(F&& f) {
    float cx = 0, cy = 0;
    if (pointCount_ > 0) {
        float minX = 1e8f, minY = 1e8f, maxX = -1e8f, maxY = -1e8f;
        for (int32_t i = 0; i < pointCount_; ++i) {
            minX = std::min(minX, points_[i].x);
            maxX = std::max(maxX, points_[i].x);
            minY = std::min(minY, points_[i].y);
            maxY = std::max(maxY, points_[i].y);
        }
        cx = (minX + maxX) / 2;
        cy = (minY + maxY) / 2;
    }
    for (int32_t i = 0; i < pointCount_; ++i) {
        float x = points_[i].x - cx;
        float y = points_[i].y - cy;
        f(x, y);
        points_[i].x = x + cx;
        points_[i].y = y + cy;
    }
    ComputeInternal();
}

void CPathTW::Mirror() {
    TransformAboutCentre([](float& x, float&) { x = -x; });
}

void CPathTW::Flip() {
    TransformAboutCentre([](float&, float& y) { y = -y; });
}

void CPathTW::Rotate(float angle) {
    const double r = static_cast<double>(angle) * M_PI / 180.0;
    const auto c = static_cast<float>(std::cos(r));
    const auto s = static_cast<float>(std::sin(r));
    // Both results are computed before either is stored, because each needs the old x and y. At 90
    // degrees (1,0) becomes (0,-1), which is up on screen.
    TransformAboutCentre([c, s](float& x, float& y) {
        const float nx = c * x + s * y;
        const float ny = c * y - s * x;
        x = nx;
        y = ny;
    });
}

void CPathTW::Scale(float sx, float sy) {
    TransformAboutCentre([sx, sy](float& x, float& y) {
        x *= sx;
        y *= sy;
    });
}

// ---- drawing ----

void CPathTW::Draw(float x, float y, bool absolute) const {
    float offsetX = 0, offsetY = 0;
    if (!absolute) {
        const PathPoint start = GetPosition(0);
        offsetX = x - start.x;
        offsetY = y - start.y;
    }
    // A length past the float range (or a count past int32) gives no meaningful strip.
    const double quarter = std::nearbyint(static_cast<double>(length_) * 0.25);
    // Tested as a double because converting an out-of-range value to int32 is undefined. Excluding
    // the maximum itself leaves room for the extra vertex of a closed path.
    if (!std::isfinite(quarter) || quarter >= static_cast<double>(std::numeric_limits<int32_t>::max())) return;
    int32_t n = static_cast<int32_t>(quarter);
    if (n <= 0) return;
    if (closed_) n += 1;
    if (!gDrawSink) return;
    PathVertex* vertices = gDrawSink->Reserve(kPrimitiveLineStrip, n);
    if (!vertices) return;
    const PathDrawState& state = GetPathDrawState();
    const float alpha = std::clamp(state.alpha, 0.0f, 1.0f);
    // Alpha 0.5 becomes 128, or 0x80, in the top byte; the mask clears whatever the state's colour
    // held there.
    const uint32_t colour = (state.colour & 0xFFFFFFu) | static_cast<uint32_t>(std::lround(alpha * 255.0f)) << 24;
    const float step = 1.0f / static_cast<float>(n);
    float t = 0;
    for (int32_t i = 0; i < n; ++i) {
        const PathPoint p = GetPosition(t);
        vertices[i] = {p.x + offsetX, p.y + offsetY, state.depth, colour};
        t += step;
    }
}

// The pointer is only stored, so the sink must outlive its use here; null turns drawing off.
void SetPathDrawSink(PathDrawSink* sink) { gDrawSink = sink; }

PathDrawState& GetPathDrawState() {
    static PathDrawState state;
    return state;
}

// ---- the table ----

CPathTW* FindPath(int32_t index) {
    const ResourceTable& table = Paths();
    if (index < 0 || static_cast<size_t>(index) >= table.items.size()) return nullptr;
    return static_cast<CPathTW*>(table.items[static_cast<size_t>(index)]);
}

// Counts emptied slots too, which makes it the bound for walking indices: after three creations
// and one deletion it is 3 while PathCount is 2.
int32_t PathTableSize() { return static_cast<int32_t>(Paths().items.size()); }

int32_t PathCount() { return Paths().count; }

void DeletePath(CPathTW* path) {
    // Only the path that occupies its slot is removed. A second call finds index -1 and returns,
    // so the count drops once.
    if (!path || FindPath(path->tableIndex) != path) return;
    ResourceTable& table = Paths();
    table.items[static_cast<size_t>(path->tableIndex)] = nullptr;
    table.count -= 1;
    path->tableIndex = -1;
    if (path->wrapper) path->wrapper->ClearNativeData();
    // Released last, since the steps before still use the path.
    GCReleaseRoot(path);
}

// Stops at the first refused record; paths loaded before it stay registered.
bool PathChunkHandler(ResourceRefs* refs, const int32_t* payload, uint32_t size, LoadedWad* wad) {
    WadRecordTable records;
    if (!records.Open(wad, payload, size)) return false;
    const int64_t chunkEnd = WadOffsetOf(wad, payload) + size;
    for (uint32_t i = 0; i < records.count; ++i) {
        const int64_t record = records.Offset(wad, i);
        if (record == 0) continue;
        auto* path = new CPathTW;
        // A refused record's path was never named: the collector frees it.
        if (!path->LoadFromChunk(refs, record, wad, chunkEnd)) return false;
        // A path that took no table slot is still named by its global.
        if (path->tableIndex == -1) GCAddRoot(path);
    }
    return true;
}

void RegisterPathChunkHandler() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterChunkHandler(ChunkTag("PATH"), PathChunkHandler);
}

}  // namespace tw
