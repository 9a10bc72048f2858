// A small line plot drawn with Dear ImGui's draw lists: the calls the frame-statistics view makes
// (axes fitted to the data, limits set once, lines over ring buffers with an offset and a stride,
// line colours). A plot is begun, set up, given its lines and ended within one ImGui window; the
// lines are drawn when it ends, once every line is known, so that fitted axes cover them all.
#pragma once

#include <cstdint>
#include <vector>

struct ImVec2;

namespace tw::plot {

enum PlotFlags : int32_t { kPlotNone = 0, kPlotNoLegend = 1 };
enum AxisFlags : int32_t { kAxisNone = 0, kAxisAutoFit = 1 };
enum Axis : int32_t { kAxisX = 0, kAxisY = 1 };
enum Cond : int32_t { kCondAlways = 0, kCondOnce = 1 };

// Per-plot state (limits kept from frame to frame), made with the overlay's ImGui context.
void CreateContext();
void DestroyContext();
bool ContextExists();

// A plot of the given size (-1 for a side: the rest of the window's width or height). Returns false
// when the plot is not drawn (clipped away, or no context): then no other call is made for it.
bool BeginPlot(const char* title, float width, float height, int32_t flags = kPlotNone);
void SetupAxis(Axis axis, const char* label, int32_t flags = kAxisNone);
void SetupAxisLimits(Axis axis, double min, double max, Cond cond = kCondOnce);
// Red, green, blue, alpha in 0..1; one colour stack per context.
void PushLineColour(float r, float g, float b, float a);
void PopLineColour();
// Point i is (xs[k], ys[k]) with k = (offset + i) mod count, read `stride` bytes apart.
void PlotLine(const char* label, const float* xs, const float* ys, int32_t count, int32_t offset = 0,
              int32_t stride = sizeof(float));
void EndPlot();

// Where the overlay's back-end can take them, a plot whose lines are all dense (more points than
// pixel columns) and opaque draws them as one picture of bars made on the processor, the pixels of
// drawing each bar as a rectangle. Off, the rectangles are drawn. On by default for a new context.
void UsePictures(bool use);

// The points PlotLine takes, in order (what the plot draws, before scaling to the frame).
struct Point {
    float x, y;
};
void GatherPoints(const float* xs, const float* ys, int32_t count, int32_t offset, int32_t stride,
                  std::vector<Point>& out);

// The axis range the last ended plot of that title used (tests).
struct Range {
    double min = 0, max = 1;
};
bool LastRanges(const char* title, Range& x, Range& y);

}  // namespace tw::plot
