// Shapes in the draw colour (or colours given), the circle precision and free primitives built
// vertex by vertex, as script built-ins. Shapes always draw with the white texture.
#include <cstdint>

#include "render/DrawColour.h"
#include "render/Primitives.h"
#include "render/PageEntryRegistry.h"
#include "images/TexturePageEntry.h"
#include "render/TextureTable.h"
#include "render/GraphicsModule.h"
#include "twvm/Converters.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// Rounded rectangles without radii use corner ellipses of this width and height.
constexpr float kDefaultCornerRadius = 10.0f;

// The id is asked for on every draw and not cached here, so a changed white texture id is picked
// up by the next shape.
int32_t White() { return GetWhiteTextureId(); }
// Script numbers arrive as double and are narrowed here. Whole numbers above 2^24 may lose their
// last digit: 16777217 becomes 16777216.
float F(double v) { return static_cast<float>(v); }
// The conversion keeps all 32 bits, so a negative colour such as -1 becomes 0xFFFFFFFF. No masking
// happens here.
uint32_t C(int32_t colour) { return static_cast<uint32_t>(colour); }

// The draw alpha as a fraction that gives back exactly its byte.
double DrawAlphaFraction() { return (static_cast<double>(GetDrawAlphaByte()) + 0.5) / 255.0; }

// The shape wrappers below follow this pattern: white texture first, coordinates narrowed,
// switches passed through. Those without colour parameters leave the colour to the draw state, and
// the others hand over the script's colours in the given order.
void Impl_draw_point(double x, double y) { DrawPoint(White(), F(x), F(y)); }
void Impl_draw_point_colour(double x, double y, int32_t col) { DrawPointColour(White(), F(x), F(y), C(col)); }
void Impl_draw_line(double x1, double y1, double x2, double y2) { DrawLine(White(), F(x1), F(y1), F(x2), F(y2)); }

void Impl_draw_line_colour(double x1, double y1, double x2, double y2, int32_t col1, int32_t col2) {
    DrawLineColour(White(), F(x1), F(y1), F(x2), F(y2), C(col1), C(col2));
}

// The width is only narrowed. Zero or negative widths are passed on as they come.
void Impl_draw_line_width(double x1, double y1, double x2, double y2, double w) {
    DrawLineWidth(White(), F(x1), F(y1), F(x2), F(y2), F(w));
}

void Impl_draw_line_width_colour(double x1, double y1, double x2, double y2, double w, int32_t col1, int32_t col2) {
    DrawLineWidthColour(White(), F(x1), F(y1), F(x2), F(y2), F(w), C(col1), C(col2));
}

// The values go on as two points, x1, y1 and x2, y2. Nothing here sorts them, so swapped corners
// reach DrawRectanglePlain in the order the script gave.
void Impl_draw_rectangle(double x1, double y1, double x2, double y2, bool outline) {
    DrawRectanglePlain(White(), F(x1), F(y1), F(x2), F(y2), outline);
}

void Impl_draw_rectangle_colour(double x1, double y1, double x2, double y2, int32_t col1, int32_t col2, int32_t col3,
                                int32_t col4, bool outline) {
    DrawRectangle(White(), F(x1), F(y1), F(x2), F(y2), C(col1), C(col2), C(col3), C(col4), outline);
}

// The same call as Impl_draw_roundrect_ext with both radii fixed at 10, so a change in
// DrawRoundRectExt affects both built-ins.
void Impl_draw_roundrect(double x1, double y1, double x2, double y2, bool outline) {
    DrawRoundRectExt(White(), F(x1), F(y1), F(x2), F(y2), kDefaultCornerRadius, kDefaultCornerRadius, outline);
}

// The radii are neither checked nor limited to the size of the rectangle before the call.
void Impl_draw_roundrect_ext(double x1, double y1, double x2, double y2, double xrad, double yrad, bool outline) {
    DrawRoundRectExt(White(), F(x1), F(y1), F(x2), F(y2), F(xrad), F(yrad), outline);
}

// Takes two colours where the coloured rectangle takes four. The radii are again the default 10 by
// 10.
void Impl_draw_roundrect_colour(double x1, double y1, double x2, double y2, int32_t col1, int32_t col2,
                                bool outline) {
    DrawRoundRectColourExt(White(), F(x1), F(y1), F(x2), F(y2), kDefaultCornerRadius, kDefaultCornerRadius, C(col1),
                           C(col2), outline);
}

void Impl_draw_roundrect_colour_ext(double x1, double y1, double x2, double y2, double xrad, double yrad,
                                    int32_t col1, int32_t col2, bool outline) {
    DrawRoundRectColourExt(White(), F(x1), F(y1), F(x2), F(y2), F(xrad), F(yrad), C(col1), C(col2), outline);
}

void Impl_draw_triangle(double x1, double y1, double x2, double y2, double x3, double y3, bool outline) {
    DrawTriangle(White(), F(x1), F(y1), F(x2), F(y2), F(x3), F(y3), outline);
}

void Impl_draw_triangle_colour(double x1, double y1, double x2, double y2, double x3, double y3, int32_t col1,
                               int32_t col2, int32_t col3, bool outline) {
    DrawTriangleColour(White(), F(x1), F(y1), F(x2), F(y2), F(x3), F(y3), C(col1), C(col2), C(col3), outline);
}

void Impl_draw_circle(double x, double y, double r, bool outline) { DrawCircle(White(), F(x), F(y), F(r), outline); }

void Impl_draw_circle_colour(double x, double y, double r, int32_t col1, int32_t col2, bool outline) {
    DrawCircleColour(White(), F(x), F(y), F(r), C(col1), C(col2), outline);
}

// Takes two points, unlike the circle built-ins, which take one point and a radius.
void Impl_draw_ellipse(double x1, double y1, double x2, double y2, bool outline) {
    DrawEllipse(White(), F(x1), F(y1), F(x2), F(y2), outline);
}

void Impl_draw_ellipse_colour(double x1, double y1, double x2, double y2, int32_t col1, int32_t col2, bool outline) {
    DrawEllipseColour(White(), F(x1), F(y1), F(x2), F(y2), C(col1), C(col2), outline);
}

void Impl_draw_arrow(double x1, double y1, double x2, double y2, double size) {
    DrawArrow(White(), F(x1), F(y1), F(x2), F(y2), F(size));
}

// With down set the corner at (x1, y1) is the light one.
void Impl_draw_button(double x1, double y1, double x2, double y2, bool down) {
    DrawButton(White(), F(x1), F(y1), F(x2), F(y2), down);
}

// The script gives two bar colours but DrawHealthbar takes three, so the middle one is worked out
// here. The amount, the direction and the two switches go through unchecked.
void Impl_draw_healthbar(double x1, double y1, double x2, double y2, double amount, int32_t backcol, int32_t col1,
                         int32_t col2, int32_t direction, bool showback, bool showborder) {
    // An amount of 0.5 weighs both ends alike: for a red col1 and a green col2 the middle is about
    // half of each.
    const uint32_t middle = MergeColourAmount(C(col1), C(col2), 0.5);
    DrawHealthbar(White(), F(x1), F(y1), F(x2), F(y2), F(amount), C(backcol), C(col1), middle, C(col2), direction,
                  showback, showborder);
}

int32_t Impl_draw_get_circle_precision() { return GetCirclePrecision(); }
// The number goes on as given. A limit on it, if wanted, belongs in SetCirclePrecision, so that
// other callers share it.
void Impl_draw_set_circle_precision(int32_t precision) { SetCirclePrecision(precision); }

// The texture value is an id (-1 for the white texture) or a page entry the system handed out;
// 0..1 then spans the whole texture in texels or the entry's region. Anything else draws with the
// white texture.
void BeginPrimitive(int32_t kind, twval texture) {
    // Pointers are sorted out first, because only a plain number can be read as a texture id
    // below.
    if (ValueIsPtr(texture)) {
        if (const TexturePageEntry* e = ValueToPageEntry(texture)) {
            // The entry's position and cropped size are handed over here so that vertices can use
            // 0..1 within the entry. With x = 64 and crop_width = 32, an xtex of 0.5 means texel
            // 64 + 16 = 80.
            PrimitiveBegin(e->texture, kind, e->x, e->y, e->crop_width, e->crop_height);
            return;
        }
        // A pointer that is not a known page entry ends here, so the primitive is still begun and
        // the vertex calls that follow have one to add to.
        PrimitiveBegin(White(), kind, 0, 0, 1, 1);
        return;
    }
    int32_t id = ArgToInt32(texture);
    // -1 is swapped for the real id before the residency check, which would otherwise be asked
    // about a number that names no texture.
    if (id == -1) id = White();
    // A texture that cannot be made resident is replaced by the white one, so the primitive still
    // begins, with its vertex colours on plain white.
    if (!EnsureTextureResident(id, false, false, false, true, nullptr)) id = White();
    // Origin 0, 0 and size 1, 1 leave the vertices' texture coordinates unscaled, here and in the
    // white fallback above.
    PrimitiveBegin(id, kind, 0, 0, 1, 1);
}

// Boxing -1 sends the untextured form through the integer branch of BeginPrimitive, so both begin
// built-ins share one path.
void Impl_draw_primitive_begin(int32_t kind) { BeginPrimitive(kind, BoxInt32(-1)); }
// The texture stays an unconverted script value, because BeginPrimitive must still tell a pointer
// from a number.
void Impl_draw_primitive_begin_texture(int32_t kind, twval texture) { BeginPrimitive(kind, texture); }
// Closes what a begin built-in opened. A script calls begin, then the vertex built-ins, then this;
// the vertices gathered in between live behind the PrimitiveBegin family, not in this file.
void Impl_draw_primitive_end() { PrimitiveEnd(); }

// Colour and alpha are read anew for each vertex, so changing the draw colour between two calls
// gives the vertices different colours. The added half in the alpha fraction guards against
// rounding: byte 128 gives 128.5 / 255, and scaling that by 255 and truncating returns 128, where
// an exact 128 / 255 might land just below.
void Impl_draw_vertex(double x, double y) {
    AddPrimitiveVertexColour(F(x), F(y), GetDrawColourWord(), DrawAlphaFraction());
}

// Uses the script's own colour and alpha. The current draw colour and draw alpha play no part, and
// alpha is not clamped here.
void Impl_draw_vertex_colour(double x, double y, int32_t col, double alpha) {
    AddPrimitiveVertexColour(F(x), F(y), C(col), alpha);
}

// The positions are narrowed to float, but xtex and ytex stay double. They are relative to the
// region that the begin call set, so the same 0..1 values work for a whole texture and for a page
// entry.
void Impl_draw_vertex_texture(double x, double y, double xtex, double ytex) {
    AddPrimitiveVertexTextureColour(F(x), F(y), xtex, ytex, GetDrawColourWord(), DrawAlphaFraction());
}

// As with Impl_draw_vertex_colour, the given colour and alpha replace the draw state for this
// vertex alone.
void Impl_draw_vertex_texture_colour(double x, double y, double xtex, double ytex, int32_t col, double alpha) {
    AddPrimitiveVertexTextureColour(F(x), F(y), xtex, ytex, C(col), alpha);
}

}  // namespace

// Both spellings of a coloured shape bind the same function. The parameter strings must stay in
// the order of that function's parameters, since they label its arguments by position.
void DefineShapeBuiltins() {
    DefineBuiltin<Impl_draw_circle_colour, "draw_circle_colour", "x", "y", "r", "col1", "col2", "outline">();
    DefineBuiltin<Impl_draw_circle_colour, "draw_circle_color", "x", "y", "r", "col1", "col2", "outline">();
    DefineBuiltin<Impl_draw_circle, "draw_circle", "x", "y", "r", "outline">();
    DefineBuiltin<Impl_draw_ellipse_colour, "draw_ellipse_colour", "x1", "y1", "x2", "y2", "col1", "col2",
                  "outline">();
    DefineBuiltin<Impl_draw_ellipse_colour, "draw_ellipse_color", "x1", "y1", "x2", "y2", "col1", "col2",
                  "outline">();
    DefineBuiltin<Impl_draw_ellipse, "draw_ellipse", "x1", "y1", "x2", "y2", "outline">();
    DefineBuiltin<Impl_draw_line_colour, "draw_line_colour", "x1", "y1", "x2", "y2", "col1", "col2">();
    DefineBuiltin<Impl_draw_line_colour, "draw_line_color", "x1", "y1", "x2", "y2", "col1", "col2">();
    DefineBuiltin<Impl_draw_line, "draw_line", "x1", "y1", "x2", "y2">();
    DefineBuiltin<Impl_draw_line_width_colour, "draw_line_width_colour", "x1", "y1", "x2", "y2", "w", "col1",
                  "col2">();
    DefineBuiltin<Impl_draw_line_width_colour, "draw_line_width_color", "x1", "y1", "x2", "y2", "w", "col1",
                  "col2">();
    DefineBuiltin<Impl_draw_line_width, "draw_line_width", "x1", "y1", "x2", "y2", "w">();
    DefineBuiltin<Impl_draw_point_colour, "draw_point_colour", "x", "y", "col">();
    DefineBuiltin<Impl_draw_point_colour, "draw_point_color", "x", "y", "col">();
    DefineBuiltin<Impl_draw_point, "draw_point", "x", "y">();
    // The strings w and h label the values that Impl_draw_rectangle_colour receives as x2 and y2.
    // They are passed on as coordinates, and nothing is added to x or y on the way. The plain
    // draw_rectangle below works alike.
    DefineBuiltin<Impl_draw_rectangle_colour, "draw_rectangle_colour", "x", "y", "w", "h", "col1", "col2", "col3",
                  "col4", "outline">();
    DefineBuiltin<Impl_draw_rectangle_colour, "draw_rectangle_color", "x", "y", "w", "h", "col1", "col2", "col3",
                  "col4", "outline">();
    DefineBuiltin<Impl_draw_rectangle, "draw_rectangle", "x", "y", "w", "h", "outline">();
    DefineBuiltin<Impl_draw_roundrect_colour_ext, "draw_roundrect_colour_ext", "x1", "y1", "x2", "y2", "xrad", "yrad",
                  "col1", "col2", "outline">();
    DefineBuiltin<Impl_draw_roundrect_colour_ext, "draw_roundrect_color_ext", "x1", "y1", "x2", "y2", "xrad", "yrad",
                  "col1", "col2", "outline">();
    DefineBuiltin<Impl_draw_roundrect_ext, "draw_roundrect_ext", "x1", "y1", "x2", "y2", "xrad", "yrad", "outline">();
    DefineBuiltin<Impl_draw_roundrect_colour, "draw_roundrect_colour", "x1", "y1", "x2", "y2", "col1", "col2",
                  "outline">();
    DefineBuiltin<Impl_draw_roundrect_colour, "draw_roundrect_color", "x1", "y1", "x2", "y2", "col1", "col2",
                  "outline">();
    DefineBuiltin<Impl_draw_roundrect, "draw_roundrect", "x1", "y1", "x2", "y2", "outline">();
    DefineBuiltin<Impl_draw_triangle_colour, "draw_triangle_colour", "x1", "y1", "x2", "y2", "x3", "y3", "col1",
                  "col2", "col3", "outline">();
    DefineBuiltin<Impl_draw_triangle_colour, "draw_triangle_color", "x1", "y1", "x2", "y2", "x3", "y3", "col1",
                  "col2", "col3", "outline">();
    DefineBuiltin<Impl_draw_triangle, "draw_triangle", "x1", "y1", "x2", "y2", "x3", "y3", "outline">();
    // The texture argument may be a number or a page entry pointer. The form without it,
    // registered next, stands for the white texture.
    DefineBuiltin<Impl_draw_primitive_begin_texture, "draw_primitive_begin_texture", "kind", "texture">();
    DefineBuiltin<Impl_draw_primitive_begin, "draw_primitive_begin", "kind">();
    DefineBuiltin<Impl_draw_primitive_end, "draw_primitive_end">();
    DefineBuiltin<Impl_draw_button, "draw_button", "x1", "y1", "x2", "y2", "down">();
    DefineBuiltin<Impl_draw_arrow, "draw_arrow", "x1", "y1", "x2", "y2", "size">();
    DefineBuiltin<Impl_draw_healthbar, "draw_healthbar", "x1", "y1", "x2", "y2", "amount", "backcol", "col1", "col2",
                  "direction", "showback", "showborder">();
    DefineBuiltin<Impl_draw_get_circle_precision, "draw_get_circle_precision">();
    DefineBuiltin<Impl_draw_set_circle_precision, "draw_set_circle_precision", "precision">();
    DefineBuiltin<Impl_draw_vertex, "draw_vertex", "x", "y">();
    DefineBuiltin<Impl_draw_vertex_colour, "draw_vertex_colour", "x", "y", "col", "alpha">();
    DefineBuiltin<Impl_draw_vertex_colour, "draw_vertex_color", "x", "y", "col", "alpha">();
    DefineBuiltin<Impl_draw_vertex_texture, "draw_vertex_texture", "x", "y", "xtex", "ytex">();
    DefineBuiltin<Impl_draw_vertex_texture_colour, "draw_vertex_texture_colour", "x", "y", "xtex", "ytex", "col",
                  "alpha">();
    DefineBuiltin<Impl_draw_vertex_texture_colour, "draw_vertex_texture_color", "x", "y", "xtex", "ytex", "col",
                  "alpha">();
}

}  // namespace tw
