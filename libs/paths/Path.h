// Paths: routes through the room made of control points (a position and a speed factor each),
// joined by straight lines or a smooth curve, open or closed. A path keeps its computed curve, a
// list of points with the distance along the curve to each, rebuilt after every edit, so that the
// position at a fraction of the length (what path following asks every step) is one scan and one
// interpolation.
//
// Paths come from the game file's PATH chunk or from scripts; the path table holds both, by
// index, and roots each path it holds until path_delete takes it out.
#pragma once

#include <cstdint>
#include <string>

#include "twvm/OwnedData.h"

namespace tw {

class ResourceRefs;
struct LoadedWad;

// Speed is a factor in percent: 100 is the follower's own path speed.
struct PathPoint {
    float x, y, speed;
};

// A point of the computed curve; length is the distance along the curve from its first point.
struct PathCurvePoint {
    float x, y, speed, length;
};

constexpr int32_t kPathStraight = 0;
constexpr int32_t kPathSmooth = 1;
constexpr int32_t kPathMaxPrecision = 8;
// The primitive kind of a line strip, as scripts know it.
constexpr int32_t kPrimitiveLineStrip = 3;

class CPathTW : public TaggedInherit<CPathTW, TWResource> {
public:
    static constexpr const char* kTypeName = "TWPath";

    // No points, straight, closed, precision 4.
    CPathTW();
    ~CPathTW() override;
    CPathTW(const CPathTW&) = delete;
    CPathTW& operator=(const CPathTW&) = delete;

    void TraceChildren() override {}

    // A new path at the end of the table (deleted slots are not reused), rooted.
    static CPathTW* Create();

    // Reads one PATH record at an absolute offset into this path: its name, then kind, closed,
    // precision (kept as stored) and the points. False when the record or its points lie outside
    // the file or past `chunkEnd` (when it is not negative), or the point count is negative.
    bool LoadFromChunk(ResourceRefs* refs, int64_t record, LoadedWad* wad, int64_t chunkEnd = -1);
    // Takes the path's index from the load's names and defines its global; see AddResourceByName.
    void Register(ResourceRefs* refs, const char* name);

    int32_t GetPointCount() const { return pointCount_; }
    int32_t GetKind() const { return kind_; }
    bool GetClosed() const { return closed_; }
    int32_t GetPrecision() const { return precision_; }
    float GetLength() const { return length_; }
    // Control point i, or a point of zeros outside 0 .. count - 1.
    PathPoint GetPoint(int32_t i) const;
    // The position and speed factor at fraction t of the length (clamped to 0 .. 1); (0, 0, 100)
    // for a path without a curve.
    PathPoint GetPosition(float t) const;
    float GetX(float t) const { return GetPosition(t).x; }
    float GetY(float t) const { return GetPosition(t).y; }
    float GetSpeed(float t) const { return GetPosition(t).speed; }

    int32_t GetCurveCount() const { return curveCount_; }
    const PathCurvePoint* GetCurve() const { return curve_; }

    // ---- editors: each rebuilds the curve ----
    void Clear();
    // 0 or 1; anything else is straight.
    void SetKind(int32_t kind);
    void SetClosed(bool closed);
    // Clamped to 0 .. 8.
    void SetPrecision(int32_t precision);
    // Ignored unless 0 <= i <= count.
    void InsertPoint(int32_t i, float x, float y, float speed);
    // Returns the new point's index.
    int32_t AddPoint(float x, float y, float speed);
    // Ignored unless 0 <= i < count.
    void ChangePoint(int32_t i, float x, float y, float speed);
    void DeletePoint(int32_t i);
    // Kind, closed, precision and points of `source` (not its name or index).
    void Assign(const CPathTW* source);
    // Appends the points of `source`, which may be this path.
    void Append(const CPathTW* source);
    void Reverse();
    // Kind (as SetKind takes it), closed and every point at once, with one rebuild of the curve;
    // the path's storage is kept, so refilling a path of that size allocates nothing.
    void SetPoints(int32_t kind, bool closed, const PathPoint* points, int32_t count);
    void Shift(float dx, float dy);
    // About the middle of the points' bounding box.
    void Mirror();
    void Flip();
    // Degrees; with y pointing down a positive angle turns the path counter-clockwise on screen.
    void Rotate(float angle);
    void Scale(float sx, float sy);

    // A line strip through the path, its start at (x, y) unless absolute; see PathDrawSink.
    void Draw(float x, float y, bool absolute) const;

    std::string name;

private:
    void ComputeInternal();
    void ComputeStraight();
    void ComputeSmooth();
    void SubdivideCurve(int32_t depth, const PathPoint& a, const PathPoint& b, const PathPoint& c);
    void AddCurvePoint(const PathPoint& p);
    void ReservePoints(int32_t capacity);
    // Shifts the points to the middle of their bounding box, applies f, shifts them back.
    template <class F>
    void TransformAboutCentre(F&& f);

    int32_t pointCapacity_ = 0;
    PathPoint* points_ = nullptr;
    int32_t curveCapacity_ = 0;
    PathCurvePoint* curve_ = nullptr;
    int32_t pointCount_ = 0;
    int32_t kind_ = kPathStraight;
    bool closed_ = true;
    int32_t precision_ = 4;
    int32_t curveCount_ = 0;
    float length_ = 0;
};

// ---- the path table ----

// The path at that index, or null for an index outside the table or an empty slot.
CPathTW* FindPath(int32_t index);
int32_t PathTableSize();
int32_t PathCount();
// Takes the path out of the table: index -1, its wrapper no longer holds it, root released, slot
// emptied. The collector frees it once nothing references it.
void DeletePath(CPathTW* path);

// The PATH chunk: a path per non-zero offset. A record that does not fit the file refuses the
// chunk ("Handler failed to parse chunk with ID: PATH").
bool PathChunkHandler(ResourceRefs* refs, const int32_t* payload, uint32_t size, LoadedWad* wad);
void RegisterPathChunkHandler();

// ---- drawing ----

// A vertex of the current batch: position, depth and the colour with the alpha in its top byte
// (0xAABBGGRR).
struct PathVertex {
    float x, y, z;
    uint32_t colour;
};

// Where draw_path puts its vertices: the render core's current batch. Without a sink nothing is
// drawn.
class PathDrawSink {
public:
    virtual ~PathDrawSink() = default;
    // Room for `count` vertices of a primitive of `kind` without texture, or null.
    virtual PathVertex* Reserve(int32_t kind, int32_t count) = 0;
};
void SetPathDrawSink(PathDrawSink* sink);

// The draw state the vertices take: depth, the colour (0xBBGGRR) and alpha (0 .. 1).
struct PathDrawState {
    float depth = 0;
    uint32_t colour = 0xFFFFFF;
    float alpha = 1;
};
PathDrawState& GetPathDrawState();

}  // namespace tw
