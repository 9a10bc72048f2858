// Untextured geometry written straight into the batch: points, lines, triangles, rectangles,
// ellipses and circles by the circle precision, rounded rectangles, arrows, buttons, health bars,
// and the immediate vertex list of draw_primitive_begin .. draw_primitive_end. Every operation takes
// the texture to draw with first (the white texture for plain colours). Colour arguments take the
// draw alpha; "the draw colour" is the draw colour word, alpha byte included.
#pragma once

#include <cstdint>

namespace tw {

void DrawPoint(int32_t texture, float x, float y);
void DrawPointColour(int32_t texture, float x, float y, uint32_t colour);
void DrawLine(int32_t texture, float x1, float y1, float x2, float y2);
void DrawLineColour(int32_t texture, float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2);
void DrawLineWidth(int32_t texture, float x1, float y1, float x2, float y2, float width);
void DrawLineWidthColour(int32_t texture, float x1, float y1, float x2, float y2, float width, uint32_t c1,
                         uint32_t c2);
void DrawTriangle(int32_t texture, float x1, float y1, float x2, float y2, float x3, float y3, bool outline);
void DrawTriangleColour(int32_t texture, float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1,
                        uint32_t c2, uint32_t c3, bool outline);
void DrawRectanglePlain(int32_t texture, float x1, float y1, float x2, float y2, bool outline);
void DrawRectangle(int32_t texture, float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                   uint32_t c4, bool outline);

// Segments of a full circle: below 5 gives 4, then min(p, 64) rounded down to a multiple of 4.
void SetCirclePrecision(int32_t precision);
int32_t GetCirclePrecision();

void DrawEllipseGeneral(int32_t texture, float x1, float y1, float x2, float y2, uint32_t centreColour,
                        uint32_t edgeColour, bool outline);
void DrawCircle(int32_t texture, float x, float y, float r, bool outline);
void DrawCircleColour(int32_t texture, float x, float y, float r, uint32_t c1, uint32_t c2, bool outline);
void DrawEllipse(int32_t texture, float x1, float y1, float x2, float y2, bool outline);
void DrawEllipseColour(int32_t texture, float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2,
                       bool outline);
void DrawRoundRectGeneral(int32_t texture, float x1, float y1, float x2, float y2, float radiusX, float radiusY,
                          uint32_t centreColour, uint32_t edgeColour, bool outline);
void DrawRoundRectExt(int32_t texture, float x1, float y1, float x2, float y2, float radiusX, float radiusY,
                      bool outline);
void DrawRoundRectColourExt(int32_t texture, float x1, float y1, float x2, float y2, float radiusX, float radiusY,
                            uint32_t c1, uint32_t c2, bool outline);
void DrawArrow(int32_t texture, float x1, float y1, float x2, float y2, float size);
void DrawButton(int32_t texture, float x1, float y1, float x2, float y2, bool up);
void DrawHealthbar(int32_t texture, float x1, float y1, float x2, float y2, double amount, uint32_t back,
                   uint32_t minColour, uint32_t midColour, uint32_t maxColour, int32_t direction, bool showBack,
                   bool showBorder);

// The primitive list holds at most this many vertices; later ones are ignored.
constexpr int32_t kPrimitiveListCapacity = 1001;
void PrimitiveBegin(int32_t texture, int32_t type, double offsetU, double offsetV, double scaleU, double scaleV);
void AddPrimitiveVertexColour(float x, float y, uint32_t colour, double alpha);
void AddPrimitiveVertexTextureColour(float x, float y, double u, double v, uint32_t colour, double alpha);
void PrimitiveEnd();
int32_t GetPrimitiveVertexCount();

}  // namespace tw
