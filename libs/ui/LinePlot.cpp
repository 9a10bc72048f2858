#include "ui/LinePlot.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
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

struct PlotState {
    std::string title;
    AxisState axes[2];
    Range last[2];
    bool seen = false;  // set up in an earlier frame: "once" limits are not applied again
    // What the plot's picture was last made from (see PictureInputs): the same again, the picture
    // kept by the back-end is drawn as it is.
    std::vector<double> pictureInputs;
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
    std::vector<uint32_t> picture;  // kept to spare an allocation a frame
    std::vector<double> pictureInputs;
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

Range FitRange(const std::vector<Line>& lines, bool xAxis, bool& found) {
    Range r{INFINITY, -INFINITY};
    found = false;
    for (const Line& line : lines)
        for (const Point& p : line.points) {
            const float v = xAxis ? p.x : p.y;
            if (!std::isfinite(v)) continue;  // then plain comparisons do for fmin and fmax
            r.min = std::min(r.min, double(v));
            r.max = std::max(r.max, double(v));
            found = true;
        }
    if (found && r.max - r.min <= 0.0) {
        r.min -= 0.5;
        r.max += 0.5;
    }
    return r;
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

// Draws the picture the back-end keeps for the plot as it is; false when it keeps none of the
// clip rectangle's size.
bool DrawKeptPicture(ImDrawList* list, ImGuiID id) {
    float px0, py0, px1, py1;
    if (!PictureRect(*list, px0, py0, px1, py1)) return true;  // nothing shows
    const ImTextureID picture = OverlayPicture(id, uint32_t(px1 - px0), uint32_t(py1 - py0), nullptr);
    if (!picture) return false;
    list->AddImage(picture, ImVec2(px0, py0), ImVec2(px1, py1));
    return true;
}

// Everything a plot's picture is made from: the area, the clip rectangle, the axis ranges, the
// lines' colours and their points. A plot whose data and axes stand still makes the same picture.
void PictureInputs(const ImRect& area, const ImDrawList& list, const Range ranges[2], const std::vector<Line>& lines,
                   std::vector<double>& out) {
    const ImVec2 clipMin = list.GetClipRectMin(), clipMax = list.GetClipRectMax();
    const ImVec2 scale = ImGui::GetIO().DisplayFramebufferScale;
    out.assign({area.Min.x, area.Min.y, area.Max.x, area.Max.y, clipMin.x, clipMin.y, clipMax.x, clipMax.y, scale.x,
                scale.y, ranges[0].min, ranges[0].max, ranges[1].min, ranges[1].max});
    for (const Line& line : lines) {
        out.push_back(double(line.colour));
        out.push_back(double(line.points.size()));
        for (const Point& p : line.points) {
            out.push_back(p.x);
            out.push_back(p.y);
        }
    }
}

// Draws the plot's lines, every one dense and opaque, as one picture of the clip rectangle's
// pixels: each bar's pixels are the ones its rectangle covers (the pixel centres from its top
// edge on, above its bottom edge), later lines over earlier ones, so the picture is the bars'
// pixels at the cost of one quad. False (nothing drawn) when a line is not dense or opaque, the
// display is scaled, or the overlay's back-end cannot take pictures.
bool DrawLinesAsPicture(ImDrawList* list, const std::vector<std::vector<ImVec2>>& screens,
                        const std::vector<ImU32>& colours, const ImRect& area, ImGuiID id,
                        std::vector<uint32_t>& pixels) {
    const ImVec2 scale = ImGui::GetIO().DisplayFramebufferScale;
    if (screens.empty() || scale.x != 1.0f || scale.y != 1.0f) return false;
    std::vector<ColumnSpans> spans(screens.size());
    for (size_t i = 0; i < screens.size(); ++i)
        if ((colours[i] >> IM_COL32_A_SHIFT & 0xFF) != 0xFF || screens[i].size() < 2 ||
            !FindColumnSpans(screens[i], area, spans[i]))
            return false;
    float px0, py0, px1, py1;
    if (!PictureRect(*list, px0, py0, px1, py1)) return true;  // nothing shows
    const int32_t width = int32_t(px1 - px0), height = int32_t(py1 - py0);
    pixels.assign(size_t(width) * size_t(height), 0u);
    for (size_t i = 0; i < spans.size(); ++i) {
        const ColumnSpans& s = spans[i];
        for (size_t c = 0; c < s.top.size(); ++c) {
            if (!(s.top[c] <= s.bottom[c])) continue;
            const float x = s.x0 + float(c) - px0;
            if (x < 0.0f || x >= float(width)) continue;
            // Rows whose centre r + 0.5 lies in [top - 0.5, bottom + 0.5).
            const float first = std::fmax(std::ceil(s.top[c] - 0.5f - 0.5f - py0), 0.0f);
            const float end = std::fmin(std::ceil(s.bottom[c] + 0.5f - 0.5f - py0), float(height));
            if (!(first < end)) continue;
            uint32_t* at = pixels.data() + size_t(first) * size_t(width) + size_t(x);
            for (size_t r = size_t(first), last = size_t(end); r < last; ++r, at += width) *at = colours[i];
        }
    }
    const ImTextureID picture = OverlayPicture(id, uint32_t(width), uint32_t(height), pixels.data());
    if (!picture) return false;
    list->AddImage(picture, ImVec2(px0, py0), ImVec2(px1, py1));
    return true;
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
    for (int32_t i = 0; i < count; ++i) {
        const size_t k = size_t((start + i) % count) * size_t(stride);
        Point p;
        std::memcpy(&p.x, xb + k, sizeof(float));
        std::memcpy(&p.y, yb + k, sizeof(float));
        out.push_back(p);
    }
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
    gContext->lines.clear();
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
    GatherPoints(xs, ys, count, offset, stride, line.points);
    gContext->lines.push_back(std::move(line));
}

void EndPlot() {
    if (!gContext || !gContext->current) return;
    PlotState& state = *gContext->current;
    gContext->current = nullptr;
    state.seen = true;

    // Ranges: fitted to the lines when asked and there is data, else the limits given.
    for (int a = 0; a < 2; ++a) {
        AxisState& axis = state.axes[a];
        bool found = false;
        Range fit;
        if (axis.flags & kAxisAutoFit) fit = FitRange(gContext->lines, a == 0, found);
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
        gContext->lines.clear();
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
    std::vector<double>& inputs = gContext->pictureInputs;
    inputs.clear();
    if (gContext->usePictures) PictureInputs(area, *list, state.last, gContext->lines, inputs);
    if (inputs.empty() || inputs != state.pictureInputs || !DrawKeptPicture(list, gContext->id)) {
        std::vector<std::vector<ImVec2>> screens(gContext->lines.size());
        std::vector<ImU32> colours;
        for (size_t i = 0; i < gContext->lines.size(); ++i) {
            screens[i].reserve(gContext->lines[i].points.size());
            for (const Point& p : gContext->lines[i].points)
                if (std::isfinite(p.x) && std::isfinite(p.y)) screens[i].push_back(toScreen(p.x, p.y));
            colours.push_back(gContext->lines[i].colour);
        }
        if (gContext->usePictures &&
            DrawLinesAsPicture(list, screens, colours, area, gContext->id, gContext->picture)) {
            state.pictureInputs.swap(inputs);
        } else {
            state.pictureInputs.clear();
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
    gContext->lines.clear();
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
