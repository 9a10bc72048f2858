/*
 * Turns points, lines, triangles, rectangles, ellipses, rounded rectangles, arrows, buttons and
 * bars into coloured vertices and writes them into the space that AllocVertices hands out. The
 * immediate shapes go through a Writer, and a request whose allocation yields null is dropped.
 * Round shapes share one table of cosines and sines, filled on first use or by SetCirclePrecision.
 * Custom shapes are collected instead in a single global list: PrimitiveBegin resets it, the
 * AddPrimitive functions append, and PrimitiveEnd copies it out in one piece. Since both the table
 * and the list are plain globals without locking, calls have to come from one thread at a time.
 */
#include "render/Primitives.h"

#include <cmath>
#include <cstring>

#include "render/Batch.h"
#include "render/DrawColour.h"
#include "render/Passes.h"
#include "render/RenderState.h"
#include "render/TextureTable.h"

namespace tw {

namespace {

// Copied byte for byte into the batch, so field order and size are part of the vertex format; the
// assertion below stops a size change from shifting all later vertices.
struct PrimVertex {
    float x, y, z, u, v;
    uint32_t colour;
};
static_assert(sizeof(PrimVertex) == kDefaultVertexStride);

// A precision of 0 means the tables are not filled yet. Entries 0 to precision are used, the last
// one closing the circle, so the highest precision of 64 needs 65 of the 68 slots.
struct CircleState {
    int32_t precision = 0;
    float cosine[68] = {};
    float sine[68] = {};
};
CircleState gCircle;

// State between PrimitiveBegin and PrimitiveEnd. The texture pointer is not owned and is used
// again in PrimitiveEnd, so the texture has to outlive the list being built. Offsets and scales
// are stored already converted by PrimitiveBegin.
struct PrimitiveList {
    PrimVertex vertices[kPrimitiveListCapacity];
    int32_t count = 0;
    int32_t type = 0;
    Texture* texture = nullptr;
    double offsetU = 0, offsetV = 0, scaleU = 1, scaleV = 1;
};
PrimitiveList gList;

// Read the tables through this function rather than from gCircle, because it fills them with 24
// segments when no precision has been set.
const CircleState& Circle() {
    if (gCircle.precision == 0) SetCirclePrecision(24);
    return gCircle;
}

// Vertices of one request; u and v are written as 0 where a primitive has no texture coordinates, so
// the batch never holds stale bytes.
class Writer {
public:
    // The count must match the number of Put calls that follow, as Put does no bounds check. The
    // depth is read once here, so all vertices of one request share it.
    Writer(int32_t type, int32_t texture, uint32_t count)
        : out(static_cast<uint8_t*>(AllocVertices(type, texture, count))), z(GetDrawDepth()) {}
    // Test this before the first Put, which writes through the pointer unchecked.
    explicit operator bool() const { return out != nullptr; }
    void Put(float x, float y, uint32_t colour, float u = 0.0f, float v = 0.0f) {
        PrimVertex vx{x, y, z, u, v, colour};
        // The destination is raw bytes, so copying avoids relying on its alignment or type.
        std::memcpy(out, &vx, sizeof vx);
        out += sizeof vx;
    }

private:
    uint8_t* out;
    float z;
};

// Applied to colours passed in by callers; the word from GetDrawColourWord is mostly used as it
// is.
uint32_t WithDrawAlpha(uint32_t colour) { return MakeColourAlphaByte(colour, int32_t(GetDrawAlphaByte())); }

struct Corners {
    float left, top, right, bottom;
};

// Sorts the corners so that callers may give them in either order, then nudges a right or bottom
// edge that lies on a whole number: x from 20 to 10 becomes left 10, right 20.01, while a right
// edge of 20.5 stays.
Corners Normalise(float x1, float y1, float x2, float y2) {
    Corners c{std::fmin(x1, x2), std::fmin(y1, y2), std::fmax(x1, x2), std::fmax(y1, y2)};
    if (std::floor(c.right) == c.right) c.right += 0.01f;
    if (std::floor(c.bottom) == c.bottom) c.bottom += 0.01f;
    return c;
}

// Colours here already carry their alpha.
void RectangleCorners(int32_t texture, const Corners& r, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                      bool outline) {
    {
        // The fifth vertex repeats the first. It closes the outline strip; in the fan it merely
        // adds a triangle of zero area, which lets both forms share the same five vertices.
        Writer w(outline ? kPrimLineStrip : kPrimTriangleFan, texture, 5);
        if (!w) return;
        w.Put(r.left, r.top, c1, 0, 0);
        w.Put(r.right, r.top, c2, 1, 0);
        w.Put(r.right, r.bottom, c3, 1, 1);
        w.Put(r.left, r.bottom, c4, 0, 1);
        w.Put(r.left, r.top, c1, 0, 0);
    }
    if (!outline) return;
    // An outline also gets a point on each of its four corners, as a separate request because the
    // primitive type differs.
    Writer p(kPrimPointList, texture, 4);
    if (!p) return;
    p.Put(r.left, r.top, c1);
    p.Put(r.right, r.top, c2);
    p.Put(r.right, r.bottom, c3);
    p.Put(r.left, r.bottom, c4);
}

}  // namespace

void DrawPoint(int32_t texture, float x, float y) {
    Writer w(kPrimPointList, texture, 1);
    if (w) w.Put(x, y, GetDrawColourWord());
}

void DrawPointColour(int32_t texture, float x, float y, uint32_t colour) {
    Writer w(kPrimPointList, texture, 1);
    if (w) w.Put(x, y, WithDrawAlpha(colour));
}

void DrawLine(int32_t texture, float x1, float y1, float x2, float y2) {
    Writer w(kPrimLineList, texture, 2);
    if (!w) return;
    uint32_t c = GetDrawColourWord();
    w.Put(x1, y1, c);
    w.Put(x2, y2, c);
}

void DrawLineColour(int32_t texture, float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2) {
    Writer w(kPrimLineList, texture, 2);
    if (!w) return;
    w.Put(x1, y1, WithDrawAlpha(c1));
    w.Put(x2, y2, WithDrawAlpha(c2));
}

namespace {
// Builds a quad around the line by shifting both ends sideways by half the width. The vector (-dy,
// dx) is perpendicular to the line and as long as it, so k scales it to width / 2. From (0,0) to
// (10,0) with width 4, k is 0.2 and the corners lie at y = 2 and y = -2. The length must not be
// zero, since k divides by it.
void WideLine(int32_t texture, float x1, float y1, float x2, float y2, float width, uint32_t c1, uint32_t c2) {
    float dx = x2 - x1, dy = y2 - y1;
    float length = std::sqrt(dx * dx + dy * dy);
    float k = width / (2.0f * length);
    Writer w(kPrimTriangleFan, texture, 4);
    if (!w) return;
    w.Put(x1 - dy * k, y1 + dx * k, c1);
    w.Put(x2 - dy * k, y2 + dx * k, c2);
    w.Put(x2 + dy * k, y2 - dx * k, c2);
    w.Put(x1 + dy * k, y1 - dx * k, c1);
}
}  // namespace

void DrawLineWidth(int32_t texture, float x1, float y1, float x2, float y2, float width) {
    float dx = x2 - x1, dy = y2 - y1;
    // A line without length has no direction to be widened across, and WideLine would divide by
    // zero.
    if (std::sqrt(dx * dx + dy * dy) == 0.0f) return;
    uint32_t c = GetDrawColourWord();
    WideLine(texture, x1, y1, x2, y2, width, c, c);
}

void DrawLineWidthColour(int32_t texture, float x1, float y1, float x2, float y2, float width, uint32_t c1,
                         uint32_t c2) {
    WideLine(texture, x1, y1, x2, y2, width, WithDrawAlpha(c1), WithDrawAlpha(c2));
}

namespace {
void Triangle(int32_t texture, float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
              uint32_t c3, bool outline) {
    // The outline needs a fourth vertex, equal to the first, to draw the closing side.
    Writer w(outline ? kPrimLineStrip : kPrimTriangleList, texture, outline ? 4 : 3);
    if (!w) return;
    w.Put(x1, y1, c1);
    w.Put(x2, y2, c2);
    w.Put(x3, y3, c3);
    if (outline) w.Put(x1, y1, c1);
}
}  // namespace

void DrawTriangle(int32_t texture, float x1, float y1, float x2, float y2, float x3, float y3, bool outline) {
    uint32_t c = GetDrawColourWord();
    Triangle(texture, x1, y1, x2, y2, x3, y3, c, c, c, outline);
}

void DrawTriangleColour(int32_t texture, float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1,
                        uint32_t c2, uint32_t c3, bool outline) {
    Triangle(texture, x1, y1, x2, y2, x3, y3, WithDrawAlpha(c1), WithDrawAlpha(c2), WithDrawAlpha(c3), outline);
}

void DrawRectanglePlain(int32_t texture, float x1, float y1, float x2, float y2, bool outline) {
    uint32_t c = GetDrawColourWord();
    RectangleCorners(texture, Normalise(x1, y1, x2, y2), c, c, c, c, outline);
}

// The colours belong to the sorted corners, in the order left-top, right-top, right-bottom,
// left-bottom, so swapping the two points does not move them.
void DrawRectangle(int32_t texture, float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                   uint32_t c4, bool outline) {
    RectangleCorners(texture, Normalise(x1, y1, x2, y2), WithDrawAlpha(c1), WithDrawAlpha(c2), WithDrawAlpha(c3),
                     WithDrawAlpha(c4), outline);
}

// Limits the precision to 4 to 64 and rounds down to a multiple of 4: 2 gives 4, 30 gives 28 and
// 100 gives 64. DrawRoundRectGeneral depends on the multiple of 4, because it splits the table
// into four equal quarter arcs.
void SetCirclePrecision(int32_t precision) {
    int32_t p = precision < 5 ? 4 : precision;
    if (p > 64) p = 64;
    p &= ~3;
    gCircle.precision = p;
    // Runs up to and including p, so that segment i can read entry i + 1 without wrapping round.
    for (int32_t i = 0; i <= p; ++i) {
        double a = 2.0 * 3.141592653589793 * i / p;
        gCircle.cosine[i] = float(std::cos(a));
        gCircle.sine[i] = float(std::sin(a));
    }
}

int32_t GetCirclePrecision() { return Circle().precision; }

// Colours are used as given, so callers add the draw alpha first. The points may come in either
// order, as the centre is their mean and the radii are absolute values.
void DrawEllipseGeneral(int32_t texture, float x1, float y1, float x2, float y2, uint32_t centreColour,
                        uint32_t edgeColour, bool outline) {
    const CircleState& c = Circle();
    int32_t n = c.precision;
    float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    float rx = std::fabs(x1 - x2) / 2, ry = std::fabs(y1 - y2) / 2;
    if (outline) {
        Writer w(kPrimLineStrip, texture, uint32_t(n + 1));
        if (!w) return;
        for (int32_t i = 0; i <= n; ++i) w.Put(cx + c.cosine[i] * rx, cy + c.sine[i] * ry, edgeColour);
        return;
    }
    // Each segment is a triangle of its own, from the centre to two neighbouring edge points; 24
    // segments take 72 vertices, against 25 for the outline.
    Writer w(kPrimTriangleList, texture, uint32_t(3 * n));
    if (!w) return;
    for (int32_t i = 0; i < n; ++i) {
        w.Put(cx, cy, centreColour);
        w.Put(cx + c.cosine[i] * rx, cy + c.sine[i] * ry, edgeColour);
        w.Put(cx + c.cosine[i + 1] * rx, cy + c.sine[i + 1] * ry, edgeColour);
    }
}

void DrawCircle(int32_t texture, float x, float y, float r, bool outline) {
    uint32_t c = GetDrawColourWord();
    DrawEllipseGeneral(texture, x - r, y - r, x + r, y + r, c, c, outline);
}

void DrawCircleColour(int32_t texture, float x, float y, float r, uint32_t c1, uint32_t c2, bool outline) {
    DrawEllipseGeneral(texture, x - r, y - r, x + r, y + r, WithDrawAlpha(c1), WithDrawAlpha(c2), outline);
}

void DrawEllipse(int32_t texture, float x1, float y1, float x2, float y2, bool outline) {
    uint32_t c = GetDrawColourWord();
    DrawEllipseGeneral(texture, x1, y1, x2, y2, c, c, outline);
}

void DrawEllipseColour(int32_t texture, float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2,
                       bool outline) {
    DrawEllipseGeneral(texture, x1, y1, x2, y2, WithDrawAlpha(c1), WithDrawAlpha(c2), outline);
}

// Draws four quarter arcs whose centres are pulled in from the sides; the straight sides appear
// between the end of one arc and the start of the next. Colours must already carry their alpha.
void DrawRoundRectGeneral(int32_t texture, float x1, float y1, float x2, float y2, float radiusX, float radiusY,
                          uint32_t centreColour, uint32_t edgeColour, bool outline) {
    const CircleState& c = Circle();
    int32_t n = c.precision;
    float width = std::fabs(x2 - x1), height = std::fabs(y2 - y1);
    float rx = std::fmin(width, radiusX), ry = std::fmin(height, radiusY);
    float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    // The radius arguments act as full corner widths, as they are halved here and in point. With
    // width 100 and radiusX 20, the arc centres sit 40 from the middle and the arcs reach 10
    // further, to the edge at 50. A radius at or above the width is cut to it, which makes b zero.
    float b = width / 2 - rx / 2, cc = height / 2 - ry / 2;
    // One starting vertex, four arcs of n / 4 + 1 points and one closing vertex make n + 6; for n
    // = 24 that is 1 + 28 + 1 = 30.
    Writer w(outline ? kPrimLineStrip : kPrimTriangleFan, texture, uint32_t(n + 6));
    if (!w) return;
    auto point = [&](int32_t i, float ox, float oy) {
        return PrimVertex{ox + c.cosine[i] * rx / 2, oy + c.sine[i] * ry / 2, 0, 0, 0, edgeColour};
    };
    PrimVertex first = point(0, cx + b, cy + cc);
    if (outline) w.Put(first.x, first.y, edgeColour);
    else w.Put(cx, cy, centreColour);
    struct Arc {
        int32_t from, to;
        float ox, oy;
    };
    const Arc arcs[4] = {{0, n / 4, cx + b, cy + cc},
                         {n / 4, n / 2, cx - b, cy + cc},
                         {n / 2, 3 * n / 4, cx - b, cy - cc},
                         {3 * n / 4, n, cx + b, cy - cc}};
    for (const Arc& arc : arcs) {
        // Both ends are included, so neighbouring arcs use the same table entry around different
        // centres.
        for (int32_t i = arc.from; i <= arc.to; ++i) {
            PrimVertex p = point(i, arc.ox, arc.oy);
            w.Put(p.x, p.y, edgeColour);
        }
    }
    w.Put(first.x, first.y, edgeColour);
}

void DrawRoundRectExt(int32_t texture, float x1, float y1, float x2, float y2, float radiusX, float radiusY,
                      bool outline) {
    Corners r = Normalise(x1, y1, x2, y2);
    uint32_t c = GetDrawColourWord();
    DrawRoundRectGeneral(texture, r.left, r.top, r.right, r.bottom, radiusX, radiusY, c, c, outline);
}

void DrawRoundRectColourExt(int32_t texture, float x1, float y1, float x2, float y2, float radiusX, float radiusY,
                            uint32_t c1, uint32_t c2, bool outline) {
    Corners r = Normalise(x1, y1, x2, y2);
    DrawRoundRectGeneral(texture, r.left, r.top, r.right, r.bottom, radiusX, radiusY, WithDrawAlpha(c1),
                         WithDrawAlpha(c2), outline);
}

void DrawArrow(int32_t texture, float x1, float y1, float x2, float y2, float size) {
    float dx = x2 - x1, dy = y2 - y1;
    float length = std::sqrt(dx * dx + dy * dy);
    // The head is scaled by dividing by the length, so an arrow without one is skipped.
    if (length == 0.0f) return;
    uint32_t c = GetDrawColourWord();
    {
        Writer w(kPrimLineList, texture, 2);
        if (!w) return;
        w.Put(x1, y1, c);
        w.Put(x2, y2, c);
    }
    // The head is never longer than the arrow, and its base is two thirds as wide as it is long.
    // From (0,0) to (30,0) with size 9, the base centre is (21,0) and the base corners are (21,3)
    // and (21,-3).
    float s = std::fmin(length, size);
    float vx = dx * s / length, vy = dy * s / length;
    float bx = x2 - vx, by = y2 - vy;
    Writer w(kPrimTriangleList, texture, 3);
    if (!w) return;
    w.Put(bx - vy / 3, by + vx / 3, c);
    w.Put(x2, y2, c);
    w.Put(bx + vy / 3, by - vx / 3, c);
}

// Two triangles in opposite shades split the rectangle along its diagonal, and swapping the shades
// switches between raised and pressed. The face must come last: it covers the middle and leaves a
// two-unit rim of the shades.
void DrawButton(int32_t texture, float x1, float y1, float x2, float y2, bool up) {
    uint32_t light = WithDrawAlpha(0xFFFFFF), dark = WithDrawAlpha(0x404040);
    {
        Writer w(kPrimTriangleList, texture, 3);
        if (!w) return;
        uint32_t c = up ? light : dark;
        w.Put(x1, y1, c);
        w.Put(x2, y1, c);
        w.Put(x1, y2, c);
    }
    {
        Writer w(kPrimTriangleList, texture, 3);
        if (!w) return;
        uint32_t c = up ? dark : light;
        w.Put(x1, y2, c);
        w.Put(x2, y1, c);
        w.Put(x2, y2, c);
    }
    uint32_t face = WithDrawAlpha(GetDrawColourWord());
    RectangleCorners(texture, Normalise(x1 + 2, y1 + 2, x2 - 2, y2 - 2), face, face, face, face, false);
}

void DrawHealthbar(int32_t texture, float x1, float y1, float x2, float y2, double amount, uint32_t back,
                   uint32_t minColour, uint32_t midColour, uint32_t maxColour, int32_t direction, bool showBack,
                   bool showBorder) {
    uint32_t black = WithDrawAlpha(0);
    // The background is drawn before the amount is tested, so an empty bar still shows it.
    if (showBack) {
        uint32_t b = WithDrawAlpha(back);
        RectangleCorners(texture, Normalise(x1, y1, x2, y2), b, b, b, b, false);
        if (showBorder) RectangleCorners(texture, Normalise(x1, y1, x2, y2), black, black, black, black, true);
    }
    double a = amount > 100.0 ? 100.0 : amount;
    if (!(a > 0.0)) return;  // 0, below 0 and NaN draw no bar
    float f = float(a / 100.0);
    // Moves one edge and keeps the opposite one fixed: 1 grows from x2, 2 from y1, 3 from y2, and
    // other values from x1. With x from 0 to 200 and amount 75, the default case ends at 150 and
    // case 1 starts at 50.
    switch (direction) {
        case 1: x1 = x2 - f * (x2 - x1); break;
        case 2: y2 = y1 + f * (y2 - y1); break;
        case 3: y1 = y2 - f * (y2 - y1); break;
        default: x2 = x1 + f * (x2 - x1); break;
    }
    // Each half of the range blends between two colours: 75 is halfway from midColour to
    // maxColour, and 25 halfway from minColour to midColour. Exactly 50 takes the lower branch
    // with a blend amount of 1.
    uint32_t colour = a > 50.0 ? MergeColourAmount(midColour, maxColour, (a - 50.0) / 50.0)
                               : MergeColourAmount(minColour, midColour, a / 50.0);
    colour = WithDrawAlpha(colour);
    RectangleCorners(texture, Normalise(x1, y1, x2, y2), colour, colour, colour, colour, false);
    if (showBorder) RectangleCorners(texture, Normalise(x1, y1, x2, y2), black, black, black, black, true);
}

void PrimitiveBegin(int32_t texture, int32_t type, double offsetU, double offsetV, double scaleU, double scaleV) {
    gList.count = 0;
    gList.type = type;
    gList.texture = FindTexture(texture);
    // With a texture, offsets and scales are given in texels and converted here. For a texelWidth
    // of 1/64, offsetU 32 and scaleU 64 become 0.5 and 1, so a vertex with u = 0.5 gets 1.0.
    // Without a texture they stay as passed.
    if (gList.texture) {
        offsetU *= gList.texture->texelWidth;
        scaleU *= gList.texture->texelWidth;
        offsetV *= gList.texture->texelHeight;
        scaleV *= gList.texture->texelHeight;
    }
    gList.offsetU = offsetU;
    gList.offsetV = offsetV;
    gList.scaleU = scaleU;
    gList.scaleV = scaleV;
}

void AddPrimitiveVertexColour(float x, float y, uint32_t colour, double alpha) {
    // Vertices beyond the capacity are dropped silently. The depth is read for each vertex, so it
    // may change within a list, unlike in the immediate shapes.
    if (gList.count >= kPrimitiveListCapacity) return;
    gList.vertices[gList.count++] = PrimVertex{x, y, GetDrawDepth(), 0, 0, MakeColourAlpha(colour, alpha)};
}

void AddPrimitiveVertexTextureColour(float x, float y, double u, double v, uint32_t colour, double alpha) {
    if (gList.count >= kPrimitiveListCapacity) return;
    gList.vertices[gList.count++] =
        PrimVertex{x, y, GetDrawDepth(), float(gList.offsetU + gList.scaleU * u),
                   float(gList.offsetV + gList.scaleV * v), MakeColourAlpha(colour, alpha)};
}

// Lists too short for one primitive, or of an unknown type, draw nothing. The list is not cleared
// here, so its count stays readable until the next PrimitiveBegin.
void PrimitiveEnd() {
    int32_t needed = 0;
    switch (gList.type) {
        case kPrimPointList: needed = 1; break;
        case kPrimLineList:
        case kPrimLineStrip: needed = 2; break;
        case kPrimTriangleList:
        case kPrimTriangleStrip:
        case kPrimTriangleFan: needed = 3; break;
        default: return;
    }
    if (gList.count < needed) return;
    int32_t texture = gList.texture ? GetTextureId(gList.texture) : -1;
    void* out = AllocVertices(gList.type, texture, uint32_t(gList.count));
    if (!out) return;
    std::memcpy(out, gList.vertices, sizeof(PrimVertex) * size_t(gList.count));
    // A list that ends part-way through a primitive is drawn on its own: a later request joining
    // the batch would otherwise pair its vertices with the leftover ones.
    int32_t per = gList.type == kPrimLineList ? 2 : (gList.type == kPrimTriangleList ? 3 : 0);
    // Seven vertices in a triangle list leave one over, since 7 % 3 is 1, and so force a flush;
    // points, strips and fans have per = 0 and skip this.
    if (per && gList.count % per != 0) FlushBatch(false);
}

int32_t GetPrimitiveVertexCount() { return gList.count; }

}  // namespace tw
