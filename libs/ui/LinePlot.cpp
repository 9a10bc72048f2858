#include "ui/LinePlot.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "ui/OverlayRender.h"

namespace tw::plot {

namespace {

struct AxisState {
    std::string label;
    int32_t flags = kAxisNone;
    Range limits;
    bool limitsSet = false;  // by SetupAxisLimits, at least once
};

struct Line {
    std::string label;
    ImU32 colour;
    std::vector<Point> points;
};

// What a plot's picture is made from: the area, the clip rectangle, the display scale, the axis
// ranges, and each line's colour and points. A plot whose data and axes stand still makes the
// same picture.
struct PictureSource {
    double frame[14] = {};
    std::vector<ImU32> colours;
    std::vector<size_t> counts;
    std::vector<Point> points;  // the lines' points one after another
};

struct PlotState {
    std::string title;
    AxisState axes[2];
    Range last[2];
    bool seen = false;  // set up in an earlier frame: "once" limits are not applied again
    // What the plot's picture was last made from, and the runs of its rows that hold pixels (the
    // rows written and drawn): the same again, the picture kept by the back-end is drawn as it is.
    bool pictureKept = false;
    PictureSource pictureSource;
    std::vector<OverlayPictureRows> pictureRows;
};

struct Context {
    std::unordered_map<ImGuiID, PlotState> plots;
    std::vector<ImU32> colours;
    // The plot being built.
    PlotState* current = nullptr;
    int32_t flags = 0;
    ImRect frame;
    ImGuiID id = 0;
    std::vector<Line> lines;
    std::vector<std::vector<Point>> sparePoints;  // ended lines' memory, for the next lines' points
    std::vector<uint32_t> picture;  // kept to spare an allocation a frame
    std::vector<int32_t> rowCovers;
    bool usePictures = true;
};

Context* gContext = nullptr;

// A colour for lines drawn without one pushed.
ImU32 DefaultColour(size_t index) {
    static const ImU32 palette[] = {IM_COL32(0, 114, 189, 255), IM_COL32(217, 83, 25, 255),
                                    IM_COL32(237, 177, 32, 255), IM_COL32(126, 47, 142, 255)};
    return palette[index % (sizeof palette / sizeof palette[0])];
}

// A step of 1, 2 or 5 times a power of ten giving about `target` intervals over the range.
double TickStep(double span, int target) {
    if (!(span > 0) || !std::isfinite(span)) return 1.0;
    const double raw = span / target;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / power;
    const double nice = f < 1.5 ? 1.0 : f < 3.5 ? 2.0 : f < 7.5 ? 5.0 : 10.0;
    return nice * power;
}

// The least and greatest finite x and y over the lines' points, in one pass of plain float
// comparisons (a float's range converts to the same doubles); min > max on an axis without any.
struct Extent {
    float minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
};

Extent LinesExtent(const std::vector<Line>& lines) {
    Extent e;
    for (const Line& line : lines)
        for (const Point& p : line.points) {
            // NaN and the infinities fail the first test, so they leave the extent alone.
            const bool finiteX = std::fabs(p.x) <= FLT_MAX, finiteY = std::fabs(p.y) <= FLT_MAX;
            e.minX = finiteX && p.x < e.minX ? p.x : e.minX;
            e.maxX = finiteX && p.x > e.maxX ? p.x : e.maxX;
            e.minY = finiteY && p.y < e.minY ? p.y : e.minY;
            e.maxY = finiteY && p.y > e.maxY ? p.y : e.maxY;
        }
    return e;
}

// An axis's fitted range from the extent of its values; false when it has none. A single value
// gets a unit range around it.
bool FitRange(float min, float max, Range& r) {
    if (!(min <= max)) return false;
    r = Range{double(min), double(max)};
    if (r.max - r.min <= 0.0) {
        r.min -= 0.5;
        r.max += 0.5;
    }
    return true;
}

void DrawTickLabel(ImDrawList* list, ImVec2 at, double value, ImU32 colour) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    list->AddText(at, colour, text);
}

// Where a dense line runs in each pixel column of the area: from its highest to its lowest place
// there, half a pixel more at each end (the pixels a one-pixel polyline covers there).
struct ColumnSpans {
    float x0 = 0;  // the first column's left side
    std::vector<float> top, bottom;
};

// A line with more points than the area has pixel columns is drawn a column at a time: a dense
// polyline costs two thin triangles a point whose set-up outweighs their few pixels. False when
// the line is not that dense or its x ever decreases.
bool FindColumnSpans(const std::vector<ImVec2>& points, const ImRect& area, ColumnSpans& out) {
    const float x0 = std::floor(area.Min.x);
    const float width = std::ceil(area.Max.x) - x0;
    if (!(width >= 1.0f) || width > 65536.0f || points.size() <= size_t(width)) return false;
    for (size_t i = 1; i < points.size(); ++i)
        if (!(points[i].x >= points[i - 1].x)) return false;
    const int32_t columns = int32_t(width);
    out.x0 = x0;
    out.top.assign(size_t(columns), INFINITY);
    out.bottom.assign(size_t(columns), -INFINITY);
    std::vector<float>& top = out.top;
    std::vector<float>& bottom = out.bottom;
    auto cover = [&](int64_t column, float y) {
        if (column < 0 || column >= columns) return;
        top[size_t(column)] = std::min(top[size_t(column)], y);
        bottom[size_t(column)] = std::max(bottom[size_t(column)], y);
    };
    // Columns are counted from x0; far-off x values are clamped first so that they convert. The
    // points are finite, so plain comparisons stand in for fmin and fmax.
    auto columnOf = [&](float x) { return int64_t(std::floor(std::min(std::max(x - x0, -1.0f), width))); };
    int64_t columnA = columnOf(points[0].x);
    cover(columnA, points[0].y);
    for (size_t i = 1; i < points.size(); ++i) {
        const ImVec2 a = points[i - 1], b = points[i];
        const int64_t columnB = columnOf(b.x);
        // Where the segment crosses a column's left side, it is in both columns.
        const int64_t from = std::max<int64_t>(columnA + 1, 0), to = std::min<int64_t>(columnB, columns);
        for (int64_t c = from; c <= to; ++c) {
            const float y = a.y + (b.y - a.y) * ((x0 + float(c) - a.x) / (b.x - a.x));
            cover(c - 1, y);
            cover(c, y);
        }
        cover(columnB, b.y);
        columnA = columnB;
    }
    return true;
}

// Draws a dense line as one bar a column (see FindColumnSpans); false (nothing drawn) when it is
// not dense.
bool DrawColumns(ImDrawList* list, const std::vector<ImVec2>& points, const ImRect& area, ImU32 colour) {
    ColumnSpans spans;
    if (!FindColumnSpans(points, area, spans)) return false;
    for (size_t c = 0; c < spans.top.size(); ++c)
        if (spans.top[c] <= spans.bottom[c])
            list->AddRectFilled(ImVec2(spans.x0 + float(c), spans.top[c] - 0.5f),
                                ImVec2(spans.x0 + float(c + 1), spans.bottom[c] + 0.5f), colour);
    return true;
}

// The pixels of the clip rectangle, as the scissor the back-end sets from it; false when none
// shows.
bool PictureRect(const ImDrawList& list, float& px0, float& py0, float& px1, float& py1) {
    const ImVec2 clipMin = list.GetClipRectMin(), clipMax = list.GetClipRectMax();
    px0 = std::floor(std::fmax(clipMin.x, 0.0f));
    py0 = std::floor(std::fmax(clipMin.y, 0.0f));
    px1 = std::floor(std::fmax(clipMax.x, 0.0f));
    py1 = std::floor(std::fmax(clipMax.y, 0.0f));
    return px1 > px0 && py1 > py0 && px1 - px0 <= 8192.0f && py1 - py0 <= 8192.0f;
}

// Draws the runs of rows of a picture over the clip rectangle's pixels from (px0, py0).
void DrawPictureRows(ImDrawList* list, ImTextureID picture, float px0, float py0, float px1, float py1,
                     const std::vector<OverlayPictureRows>& rows) {
    const float height = py1 - py0;
    for (const OverlayPictureRows& run : rows)
        list->AddImage(picture, ImVec2(px0, py0 + float(run.first)), ImVec2(px1, py0 + float(run.end)),
                       ImVec2(0, float(run.first) / height), ImVec2(1, float(run.end) / height));
}

// Draws the picture the back-end keeps for the plot as it is; false when it keeps none of the
// clip rectangle's size.
bool DrawKeptPicture(ImDrawList* list, ImGuiID id, const std::vector<OverlayPictureRows>& rows) {
    float px0, py0, px1, py1;
    if (!PictureRect(*list, px0, py0, px1, py1)) return true;  // nothing shows
    const ImTextureID picture = OverlayPicture(id, uint32_t(px1 - px0), uint32_t(py1 - py0), nullptr);
    if (!picture) return false;
    DrawPictureRows(list, picture, px0, py0, px1, py1, rows);
    return true;
}

void SourceFrame(const ImRect& area, const ImDrawList& list, const Range ranges[2], double frame[14]) {
    const ImVec2 clipMin = list.GetClipRectMin(), clipMax = list.GetClipRectMax();
    const ImVec2 scale = ImGui::GetIO().DisplayFramebufferScale;
    const double values[14] = {area.Min.x, area.Min.y, area.Max.x,    area.Max.y,    clipMin.x,
                               clipMin.y,  clipMax.x,  clipMax.y,     scale.x,       scale.y,
                               ranges[0].min, ranges[0].max, ranges[1].min, ranges[1].max};
    std::copy(values, values + 14, frame);
}

// Whether the kept source is what the plot has now: compared in place, with no copy made a frame.
// Points are compared by their bytes (the same bytes draw the same pixels).
bool SameSource(const PictureSource& kept, const double frame[14], const std::vector<Line>& lines) {
    if (!std::equal(frame, frame + 14, kept.frame) || kept.colours.size() != lines.size()) return false;
    size_t at = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::vector<Point>& points = lines[i].points;
        if (kept.colours[i] != lines[i].colour || kept.counts[i] != points.size()) return false;
        if (!points.empty() && std::memcmp(kept.points.data() + at, points.data(), points.size() * sizeof(Point)))
            return false;
        at += points.size();
    }
    return true;
}

void KeepSource(PictureSource& kept, const double frame[14], const std::vector<Line>& lines) {
    std::copy(frame, frame + 14, kept.frame);
    kept.colours.clear();
    kept.counts.clear();
    kept.points.clear();
    for (const Line& line : lines) {
        kept.colours.push_back(line.colour);
        kept.counts.push_back(line.points.size());
        kept.points.insert(kept.points.end(), line.points.begin(), line.points.end());
    }
}

// Runs of covered rows closer than this are drawn as one: a quad's set-up outweighs a few rows of
// transparent pixels.
constexpr uint32_t kPictureRowGap = 4;

// Draws the plot's lines, every one dense and opaque, as one picture of the clip rectangle's
// pixels: each bar's pixels are the ones its rectangle covers (the pixel centres from its top
// edge on, above its bottom edge), later lines over earlier ones, so the picture is the bars'
// pixels. Only the runs of rows that some bar covers are written and drawn (`rows`), a quad each:
// the empty rows between lines cost nothing. False (nothing drawn) when a line is not dense or
// opaque, the display is scaled, or the overlay's back-end cannot take pictures.
bool DrawLinesAsPicture(ImDrawList* list, const std::vector<std::vector<ImVec2>>& screens,
                        const std::vector<ImU32>& colours, const ImRect& area, ImGuiID id,
                        std::vector<uint32_t>& pixels, std::vector<int32_t>& covers,
                        std::vector<OverlayPictureRows>& rows) {
    const ImVec2 scale = ImGui::GetIO().DisplayFramebufferScale;
    if (screens.empty() || scale.x != 1.0f || scale.y != 1.0f) return false;
    std::vector<ColumnSpans> spans(screens.size());
    for (size_t i = 0; i < screens.size(); ++i)
        if ((colours[i] >> IM_COL32_A_SHIFT & 0xFF) != 0xFF || screens[i].size() < 2 ||
            !FindColumnSpans(screens[i], area, spans[i]))
            return false;
    rows.clear();
    float px0, py0, px1, py1;
    if (!PictureRect(*list, px0, py0, px1, py1)) return true;  // nothing shows
    const int32_t width = int32_t(px1 - px0), height = int32_t(py1 - py0);
    // Calls `bar(column, first row, end row)` for each column's bar of each line, in drawing order.
    auto eachBar = [&](auto&& bar) {
        for (size_t i = 0; i < spans.size(); ++i) {
            const ColumnSpans& s = spans[i];
            for (size_t c = 0; c < s.top.size(); ++c) {
                if (!(s.top[c] <= s.bottom[c])) continue;
                const float x = s.x0 + float(c) - px0;
                if (x < 0.0f || x >= float(width)) continue;
                // Rows whose centre r + 0.5 lies in [top - 0.5, bottom + 0.5).
                const float first = std::fmax(std::ceil(s.top[c] - 0.5f - 0.5f - py0), 0.0f);
                const float end = std::fmin(std::ceil(s.bottom[c] + 0.5f - 0.5f - py0), float(height));
                if (first < end) bar(i, size_t(x), size_t(first), size_t(end));
            }
        }
    };
    // The rows some bar covers: +1 where a bar begins, -1 past its end, summed down the rows.
    covers.assign(size_t(height) + 1, 0);
    eachBar([&](size_t, size_t, size_t first, size_t end) {
        ++covers[first];
        --covers[end];
    });
    int32_t covering = 0;
    for (uint32_t r = 0; r < uint32_t(height); ++r) {
        covering += covers[r];
        if (covering == 0) continue;
        if (!rows.empty() && r - rows.back().end < kPictureRowGap)
            rows.back().end = r + 1;
        else
            rows.push_back({r, r + 1});
    }
    // Only the rows written need clearing; the others are neither written nor drawn.
    pixels.resize(size_t(width) * size_t(height));
    for (const OverlayPictureRows& run : rows)
        std::fill(pixels.begin() + ptrdiff_t(size_t(run.first) * size_t(width)),
                  pixels.begin() + ptrdiff_t(size_t(run.end) * size_t(width)), 0u);
    eachBar([&](size_t line, size_t x, size_t first, size_t end) {
        uint32_t* at = pixels.data() + first * size_t(width) + x;
        for (size_t r = first; r < end; ++r, at += width) *at = colours[line];
    });
    static const OverlayPictureRows kNone{0, 0};
    const ImTextureID picture = OverlayPicture(id, uint32_t(width), uint32_t(height), pixels.data(),
                                               rows.empty() ? &kNone : rows.data(), rows.size());
    if (!picture) return false;
    DrawPictureRows(list, picture, px0, py0, px1, py1, rows);
    return true;
}

// Lets go of the plot's lines, keeping their points' memory for the next plot's.
void EndLines() {
    for (Line& line : gContext->lines) {
        line.points.clear();
        if (gContext->sparePoints.size() < 8) gContext->sparePoints.push_back(std::move(line.points));
    }
    gContext->lines.clear();
}

}  // namespace

void CreateContext() {
    if (!gContext) gContext = new Context();
}

void DestroyContext() {
    delete gContext;
    gContext = nullptr;
}

bool ContextExists() { return gContext != nullptr; }

void GatherPoints(const float* xs, const float* ys, int32_t count, int32_t offset, int32_t stride,
                  std::vector<Point>& out) {
    out.clear();
    if (count <= 0 || !xs || !ys || stride <= 0) return;
    out.reserve(size_t(count));
    const auto* xb = reinterpret_cast<const uint8_t*>(xs);
    const auto* yb = reinterpret_cast<const uint8_t*>(ys);
    const int32_t start = ((offset % count) + count) % count;
    // From `start` to the end, then from the beginning up to `start`: no division a point.
    auto gather = [&](int32_t from, int32_t to) {
        for (size_t k = size_t(from) * size_t(stride), end = size_t(to) * size_t(stride); k < end; k += size_t(stride)) {
            Point p;
            std::memcpy(&p.x, xb + k, sizeof(float));
            std::memcpy(&p.y, yb + k, sizeof(float));
            out.push_back(p);
        }
    };
    gather(start, count);
    gather(0, start);
}

bool BeginPlot(const char* title, float width, float height, int32_t flags) {
    if (!gContext || gContext->current) return false;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const ImGuiID id = window->GetID(title);
    const ImVec2 size = ImGui::CalcItemSize(ImVec2(width, height), 200.0f, 150.0f);
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect frame(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    ImGui::ItemSize(frame);
    if (!ImGui::ItemAdd(frame, id)) return false;
    PlotState& state = gContext->plots[id];
    state.title = title;
    for (AxisState& axis : state.axes) axis.flags = kAxisNone;
    gContext->current = &state;
    gContext->flags = flags;
    gContext->frame = frame;
    gContext->id = id;
    EndLines();
    return true;
}

void SetupAxis(Axis axis, const char* label, int32_t flags) {
    if (!gContext || !gContext->current) return;
    AxisState& a = gContext->current->axes[axis == kAxisX ? 0 : 1];
    a.label = label ? label : "";
    a.flags = flags;
}

void SetupAxisLimits(Axis axis, double min, double max, Cond cond) {
    if (!gContext || !gContext->current) return;
    PlotState& state = *gContext->current;
    if (cond == kCondOnce && state.seen) return;
    AxisState& a = state.axes[axis == kAxisX ? 0 : 1];
    a.limits = Range{min, max};
    a.limitsSet = true;
}

void PushLineColour(float r, float g, float b, float a) {
    if (gContext) gContext->colours.push_back(ImGui::ColorConvertFloat4ToU32(ImVec4(r, g, b, a)));
}

void PopLineColour() {
    if (gContext && !gContext->colours.empty()) gContext->colours.pop_back();
}

void PlotLine(const char* label, const float* xs, const float* ys, int32_t count, int32_t offset, int32_t stride) {
    if (!gContext || !gContext->current) return;
    Line line;
    line.label = label ? label : "";
    line.colour = gContext->colours.empty() ? DefaultColour(gContext->lines.size()) : gContext->colours.back();
    if (!gContext->sparePoints.empty()) {
        line.points = std::move(gContext->sparePoints.back());
        gContext->sparePoints.pop_back();
    }
    GatherPoints(xs, ys, count, offset, stride, line.points);
    gContext->lines.push_back(std::move(line));
}

void EndPlot() {
    if (!gContext || !gContext->current) return;
    PlotState& state = *gContext->current;
    gContext->current = nullptr;
    state.seen = true;

    // Ranges: fitted to the lines when asked and there is data, else the limits given.
    const bool anyFitted = (state.axes[0].flags | state.axes[1].flags) & kAxisAutoFit;
    const Extent extent = anyFitted ? LinesExtent(gContext->lines) : Extent{};
    for (int a = 0; a < 2; ++a) {
        AxisState& axis = state.axes[a];
        Range fit;
        const bool found = (axis.flags & kAxisAutoFit) &&
                           (a == 0 ? FitRange(extent.minX, extent.maxX, fit) : FitRange(extent.minY, extent.maxY, fit));
        state.last[a] = found ? fit : axis.limitsSet ? axis.limits : Range{0, 1};
        Range& r = state.last[a];
        if (!std::isfinite(r.min) || !std::isfinite(r.max)) r = Range{0, 1};
        if (!(r.max > r.min)) r = Range{r.min, r.min + 1};
    }

    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImGuiStyle& style = ImGui::GetStyle();
    const float lineHeight = ImGui::GetTextLineHeight();
    const ImU32 textColour = ImGui::GetColorU32(ImGuiCol_Text);
    const ImU32 gridColour = ImGui::GetColorU32(ImGuiCol_Text, 0.25f);
    const ImRect& frame = gContext->frame;
    list->AddRectFilled(frame.Min, frame.Max, ImGui::GetColorU32(ImGuiCol_FrameBg), style.FrameRounding);

    // Title on top, the x label and tick labels below, the y tick labels at the left.
    const ImVec2 titleSize = ImGui::CalcTextSize(state.title.c_str());
    list->AddText(ImVec2(frame.Min.x + (frame.GetWidth() - titleSize.x) * 0.5f, frame.Min.y + style.FramePadding.y),
                  textColour, state.title.c_str());
    const float top = frame.Min.y + style.FramePadding.y * 2 + lineHeight * 2;
    const float bottom = frame.Max.y - style.FramePadding.y * 2 - lineHeight * 2;
    const float left = frame.Min.x + style.FramePadding.x + ImGui::CalcTextSize("-00000").x;
    const float right = frame.Max.x - style.FramePadding.x * 2;
    if (!(bottom > top) || !(right > left)) {
        EndLines();
        return;
    }
    const ImRect area(ImVec2(left, top), ImVec2(right, bottom));
    list->AddRectFilled(area.Min, area.Max, ImGui::GetColorU32(ImGuiCol_WindowBg));
    const Range& xr = state.last[0];
    const Range& yr = state.last[1];
    auto toScreen = [&](double x, double y) {
        return ImVec2(float(left + (x - xr.min) / (xr.max - xr.min) * (right - left)),
                      float(bottom - (y - yr.min) / (yr.max - yr.min) * (bottom - top)));
    };

    // Grid and tick labels at steps of 1, 2 or 5 times a power of ten.
    const double xStep = TickStep(xr.max - xr.min, 5);
    for (double x = std::ceil(xr.min / xStep) * xStep; x <= xr.max + xStep * 1e-9; x += xStep) {
        const float sx = toScreen(x, yr.min).x;
        list->AddLine(ImVec2(sx, top), ImVec2(sx, bottom), gridColour);
        DrawTickLabel(list, ImVec2(sx - 6, bottom + 2), std::fabs(x) < xStep * 1e-9 ? 0.0 : x, textColour);
    }
    const double yStep = TickStep(yr.max - yr.min, 4);
    for (double y = std::ceil(yr.min / yStep) * yStep; y <= yr.max + yStep * 1e-9; y += yStep) {
        const float sy = toScreen(xr.min, y).y;
        list->AddLine(ImVec2(left, sy), ImVec2(right, sy), gridColour);
        DrawTickLabel(list, ImVec2(frame.Min.x + style.FramePadding.x, sy - lineHeight * 0.5f),
                      std::fabs(y) < yStep * 1e-9 ? 0.0 : y, textColour);
    }
    const std::string& xLabel = state.axes[0].label;
    const std::string& yLabel = state.axes[1].label;
    const ImVec2 xLabelSize = ImGui::CalcTextSize(xLabel.c_str());
    list->AddText(ImVec2(left + (right - left - xLabelSize.x) * 0.5f, bottom + lineHeight + 2), textColour,
                  xLabel.c_str());
    list->AddText(ImVec2(frame.Min.x + style.FramePadding.x, top - lineHeight - 2), textColour, yLabel.c_str());

    // The lines, clipped to the plot area.
    list->PushClipRect(area.Min, area.Max, true);
    // A picture made from the same lines and axes as the kept one is that picture.
    double frameSource[14];
    SourceFrame(area, *list, state.last, frameSource);
    const bool same = gContext->usePictures && state.pictureKept &&
                      SameSource(state.pictureSource, frameSource, gContext->lines);
    if (!same || !DrawKeptPicture(list, gContext->id, state.pictureRows)) {
        std::vector<std::vector<ImVec2>> screens(gContext->lines.size());
        std::vector<ImU32> colours;
        for (size_t i = 0; i < gContext->lines.size(); ++i) {
            screens[i].reserve(gContext->lines[i].points.size());
            for (const Point& p : gContext->lines[i].points)
                if (std::isfinite(p.x) && std::isfinite(p.y)) screens[i].push_back(toScreen(p.x, p.y));
            colours.push_back(gContext->lines[i].colour);
        }
        state.pictureKept = gContext->usePictures &&
                            DrawLinesAsPicture(list, screens, colours, area, gContext->id, gContext->picture,
                                               gContext->rowCovers, state.pictureRows);
        if (state.pictureKept) {
            KeepSource(state.pictureSource, frameSource, gContext->lines);
        } else {
            for (size_t i = 0; i < screens.size(); ++i)
                if (screens[i].size() >= 2 && !DrawColumns(list, screens[i], area, colours[i]))
                    list->AddPolyline(screens[i].data(), int(screens[i].size()), colours[i], 0, 1.0f);
        }
    }
    if (!(gContext->flags & kPlotNoLegend)) {
        float y = top + style.FramePadding.y;
        for (const Line& line : gContext->lines) {
            const ImVec2 labelSize = ImGui::CalcTextSize(line.label.c_str());
            const float x = right - style.FramePadding.x - labelSize.x;
            list->AddRectFilled(ImVec2(x - lineHeight, y + 2), ImVec2(x - 4, y + lineHeight - 2), line.colour);
            list->AddText(ImVec2(x, y), textColour, line.label.c_str());
            y += lineHeight;
        }
    }
    list->PopClipRect();
    list->AddRect(area.Min, area.Max, ImGui::GetColorU32(ImGuiCol_Border));
    EndLines();
}

void UsePictures(bool use) {
    if (gContext) gContext->usePictures = use;
}

bool LastRanges(const char* title, Range& x, Range& y) {
    if (!gContext) return false;
    for (const auto& [id, state] : gContext->plots)
        if (state.title == title && state.seen) {
            x = state.last[0];
            y = state.last[1];
            return true;
        }
    return false;
}

}  // namespace tw::plot
