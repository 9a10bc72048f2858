// Flex panel styles: description keys, the style getters and setters, and the computed layout.
// Scripts use the enumeration numbers of the current layout engines; the engine we build on
// numbers position types differently (relative 0, absolute 1, static 2), so those are mapped.
#include "ui/FlexStyle.h"

#include <yoga/Yoga.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "twvm/Atoms.h"
#include "twvm/Converters.h"
#include "twvm/FixedLayout.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "ui/FlexPanel.h"

namespace tw {

namespace {

// One description text and the number scripts use for it. Texts and numbers need not pair one to
// one: align has both "stretch" and "initial" for 4.
struct EnumText {
    const char* text;
    int32_t number;
};

// Searched in order: the first text matching gives the number, the first number matching the text.
constexpr EnumText kAlignTexts[] = {{"auto", 0},          {"stretch", 4},       {"center", 2},
                                    {"flex-start", 1},    {"flex-end", 3},      {"space-between", 6},
                                    {"space-around", 7},  {"space-evenly", 8},  {"initial", 4}};
// Each family numbers its texts on its own: "center" is 1 here but 2 for align, and "flex-end" is
// 2 here but 3 there. A text must therefore be looked up in the table of its own style.
constexpr EnumText kJustifyTexts[] = {{"flex-start", 0},    {"flex-end", 2},     {"center", 1},
                                      {"space-between", 3}, {"space-around", 4}, {"space-evenly", 5}};
constexpr EnumText kFlexDirectionTexts[] = {{"row", 2}, {"row-reverse", 3}, {"column", 0}, {"column-reverse", 1}};
// Two texts share 0, and EnumTextOf would give "initial" for it because that entry comes first.
// WriteStyle passes no-wrap as the omitted number, so neither text is written for 0.
constexpr EnumText kWrapTexts[] = {{"initial", 0}, {"no-wrap", 0}, {"wrap", 1}, {"wrap-reverse", 2}};
constexpr EnumText kDisplayTexts[] = {{"flex", 0}, {"none", 1}};
constexpr EnumText kDirectionTexts[] = {{"ltr", 1}, {"rtl", 2}, {"inherit", 0}};
// These are script numbers, not the engine's. They must pass through EnginePositionType on the way
// in and ScriptPositionType on the way out.
constexpr EnumText kPositionTypeTexts[] = {{"static", 0}, {"relative", 1}, {"absolute", 2}};

// A view of one text table with the range its style accepts. Count and limit are separate because
// a table can hold two texts for one number, or lack a text for a number that exists, as align
// does for 5.
struct EnumTable {
    const EnumText* entries;
    int32_t count;
    int32_t limit;  // numbers from 0 to limit - 1 exist
};

// Taking the array by reference lets the compiler deduce N, so the count follows the table when
// entries are added. The view keeps a bare pointer, which stays valid because the tables live at
// namespace scope.
template <size_t N>
constexpr EnumTable Table(const EnumText (&entries)[N], int32_t limit) {
    return {entries, static_cast<int32_t>(N), limit};
}

// The three align styles share one table and one limit. The limits come from the engine's own
// counts, so SetEnum refuses a number the engine has no enumerator for even when a text table
// names it.
EnumTable TableOf(FlexEnumStyle style) {
    switch (style) {
        case FlexEnumStyle::kAlignContent:
        case FlexEnumStyle::kAlignItems:
        case FlexEnumStyle::kAlignSelf: return Table(kAlignTexts, YGAlignCount);
        case FlexEnumStyle::kDisplay: return Table(kDisplayTexts, YGDisplayCount);
        case FlexEnumStyle::kFlexDirection: return Table(kFlexDirectionTexts, YGFlexDirectionCount);
        case FlexEnumStyle::kFlexWrap: return Table(kWrapTexts, YGWrapCount);
        case FlexEnumStyle::kJustifyContent: return Table(kJustifyTexts, YGJustifyCount);
        case FlexEnumStyle::kDirection: return Table(kDirectionTexts, YGDirectionCount);
        case FlexEnumStyle::kPositionType: return Table(kPositionTypeTexts, YGPositionTypeCount);
    }
    // A style outside the enumeration gets an empty view: with limit 0 SetEnum refuses every
    // number, and with count 0 both text searches find nothing.
    return {};
}

// Position types: the script's number (static 0, relative 1, absolute 2) and the engine's.
YGPositionType EnginePositionType(int32_t number) {
    // Any number but 0 and 1 becomes absolute, so the caller has to check the range first, as
    // SetEnum does.
    return number == 0 ? YGPositionTypeStatic : (number == 1 ? YGPositionTypeRelative : YGPositionTypeAbsolute);
}
// The inverse of EnginePositionType: the engine's relative, 0, comes back as 1, and its static, 2,
// comes back as 0.
int32_t ScriptPositionType(YGPositionType type) {
    return type == YGPositionTypeStatic ? 0 : (type == YGPositionTypeRelative ? 1 : 2);
}

// Results are in script numbering. The engine's value is passed straight through for every style
// but the position type, which is mapped.
int32_t GetEnum(YGNodeRef n, FlexEnumStyle style) {
    switch (style) {
        case FlexEnumStyle::kAlignContent: return YGNodeStyleGetAlignContent(n);
        case FlexEnumStyle::kAlignItems: return YGNodeStyleGetAlignItems(n);
        case FlexEnumStyle::kAlignSelf: return YGNodeStyleGetAlignSelf(n);
        case FlexEnumStyle::kDisplay: return YGNodeStyleGetDisplay(n);
        case FlexEnumStyle::kFlexDirection: return YGNodeStyleGetFlexDirection(n);
        case FlexEnumStyle::kFlexWrap: return YGNodeStyleGetFlexWrap(n);
        case FlexEnumStyle::kJustifyContent: return YGNodeStyleGetJustifyContent(n);
        case FlexEnumStyle::kDirection: return YGNodeStyleGetDirection(n);
        case FlexEnumStyle::kPositionType: return ScriptPositionType(YGNodeStyleGetPositionType(n));
    }
    return 0;
}

void SetEnum(YGNodeRef n, FlexEnumStyle style, int32_t v) {
    // The check comes before the casts, since the engine must not be handed an enumerator it
    // doesn't have. It also works for position types, tested here in script numbering, because
    // both numberings cover the same 0 to 2.
    if (v < 0 || v >= TableOf(style).limit) return;
    switch (style) {
        case FlexEnumStyle::kAlignContent: YGNodeStyleSetAlignContent(n, static_cast<YGAlign>(v)); break;
        case FlexEnumStyle::kAlignItems: YGNodeStyleSetAlignItems(n, static_cast<YGAlign>(v)); break;
        case FlexEnumStyle::kAlignSelf: YGNodeStyleSetAlignSelf(n, static_cast<YGAlign>(v)); break;
        case FlexEnumStyle::kDisplay: YGNodeStyleSetDisplay(n, static_cast<YGDisplay>(v)); break;
        case FlexEnumStyle::kFlexDirection: YGNodeStyleSetFlexDirection(n, static_cast<YGFlexDirection>(v)); break;
        case FlexEnumStyle::kFlexWrap: YGNodeStyleSetFlexWrap(n, static_cast<YGWrap>(v)); break;
        case FlexEnumStyle::kJustifyContent: YGNodeStyleSetJustifyContent(n, static_cast<YGJustify>(v)); break;
        case FlexEnumStyle::kDirection: YGNodeStyleSetDirection(n, static_cast<YGDirection>(v)); break;
        case FlexEnumStyle::kPositionType: YGNodeStyleSetPositionType(n, EnginePositionType(v)); break;
    }
}

// The reverse of ReadEnum, returning the first text for a number: align 4 gives "stretch", not
// "initial". Null means that no text names the number, as with align 5, and the caller must handle
// it.
const char* EnumTextOf(FlexEnumStyle style, int32_t number) {
    const EnumTable table = TableOf(style);
    for (int32_t i = 0; i < table.count; i++)
        if (table.entries[i].number == number) return table.entries[i].text;
    return nullptr;
}

// The unit is copied as a plain number because the engine's units have the values scripts use:
// undefined 0, points 1, percent 2, auto 3.
FlexLength FromYG(YGValue v) { return {v.value, static_cast<int32_t>(v.unit)}; }

FlexLength GetLength(YGNodeRef n, FlexLengthStyle style) {
    switch (style) {
        case FlexLengthStyle::kWidth: return FromYG(YGNodeStyleGetWidth(n));
        case FlexLengthStyle::kHeight: return FromYG(YGNodeStyleGetHeight(n));
        case FlexLengthStyle::kMinWidth: return FromYG(YGNodeStyleGetMinWidth(n));
        case FlexLengthStyle::kMaxWidth: return FromYG(YGNodeStyleGetMaxWidth(n));
        case FlexLengthStyle::kMinHeight: return FromYG(YGNodeStyleGetMinHeight(n));
        case FlexLengthStyle::kMaxHeight: return FromYG(YGNodeStyleGetMaxHeight(n));
        case FlexLengthStyle::kFlexBasis: return FromYG(YGNodeStyleGetFlexBasis(n));
    }
    return {NAN, 0};
}

// The one place where lengths are written, for descriptions and built-ins alike; allowAuto tells
// them apart. Width with unit 3 is set to auto when ApplyStyleKey calls with true, and is left
// alone when FlexSetLength calls with false.
void SetLength(YGNodeRef n, FlexLengthStyle style, int32_t unit, float v, bool allowAuto) {
    // Only the flex basis takes auto here (unit 0 or 3); descriptions set auto sizes through ReadLength.
    const bool auto_ = style == FlexLengthStyle::kFlexBasis ? unit == YGUnitAuto || unit == YGUnitUndefined
                                                            : unit == YGUnitAuto && allowAuto;
    // An unknown unit, or an auto that isn't accepted here, leaves the old length in place. Unit 0
    // therefore doesn't clear a width, while for the flex basis it counts as auto and passes.
    if (unit != YGUnitPoint && unit != YGUnitPercent && !auto_) return;
    const bool percent = unit == YGUnitPercent;
    switch (style) {
        case FlexLengthStyle::kWidth:
            if (auto_) YGNodeStyleSetWidthAuto(n);
            else if (percent) YGNodeStyleSetWidthPercent(n, v);
            else YGNodeStyleSetWidth(n, v);
            break;
        case FlexLengthStyle::kHeight:
            if (auto_) YGNodeStyleSetHeightAuto(n);
            else if (percent) YGNodeStyleSetHeightPercent(n, v);
            else YGNodeStyleSetHeight(n, v);
            break;
        case FlexLengthStyle::kFlexBasis:
            // Auto is tested before percent and has its own engine call without a number, so v,
            // which is NaN when it comes from the text "auto", is not used.
            if (auto_) YGNodeStyleSetFlexBasisAuto(n);
            else if (percent) YGNodeStyleSetFlexBasisPercent(n, v);
            else YGNodeStyleSetFlexBasis(n, v);
            break;
        case FlexLengthStyle::kMinWidth:
            // The minimum and maximum sizes have no auto setter in the engine, so an auto that got
            // past the unit check changes nothing. Without this test it would be set as points.
            if (auto_) break;
            percent ? YGNodeStyleSetMinWidthPercent(n, v) : YGNodeStyleSetMinWidth(n, v);
            break;
        case FlexLengthStyle::kMaxWidth:
            if (auto_) break;
            percent ? YGNodeStyleSetMaxWidthPercent(n, v) : YGNodeStyleSetMaxWidth(n, v);
            break;
        case FlexLengthStyle::kMinHeight:
            if (auto_) break;
            percent ? YGNodeStyleSetMinHeightPercent(n, v) : YGNodeStyleSetMinHeight(n, v);
            break;
        case FlexLengthStyle::kMaxHeight:
            if (auto_) break;
            percent ? YGNodeStyleSetMaxHeightPercent(n, v) : YGNodeStyleSetMaxHeight(n, v);
            break;
    }
}

// Guards the casts to YGEdge in GetEdge and SetEdge; the engine uses the edge as an index into its
// style arrays.
bool EdgeInRange(int32_t edge) { return edge >= 0 && edge < YGEdgeCount; }

FlexLength GetEdge(YGNodeRef n, FlexEdgeStyle style, int32_t edge) {
    if (!EdgeInRange(edge)) return {NAN, 0};
    const YGEdge e = static_cast<YGEdge>(edge);
    switch (style) {
        case FlexEdgeStyle::kPosition: return FromYG(YGNodeStyleGetPosition(n, e));
        case FlexEdgeStyle::kMargin: return FromYG(YGNodeStyleGetMargin(n, e));
        case FlexEdgeStyle::kPadding: return FromYG(YGNodeStyleGetPadding(n, e));
        case FlexEdgeStyle::kBorder: {
            // The engine keeps a border as a bare float with no unit. The unit is derived from it:
            // NaN means unset and gives 0, while a number, zero included, gives points.
            const float b = YGNodeStyleGetBorder(n, e);
            return {b, std::isnan(b) ? 0 : 1};
        }
    }
    return {NAN, 0};
}

void SetEdge(YGNodeRef n, FlexEdgeStyle style, int32_t edge, int32_t unit, float v) {
    // Only points and percent are accepted for edges. Undefined and auto return here, so neither
    // can be set through this function, for margins either.
    if (!EdgeInRange(edge) || (unit != YGUnitPoint && unit != YGUnitPercent)) return;
    const YGEdge e = static_cast<YGEdge>(edge);
    const bool percent = unit == YGUnitPercent;
    switch (style) {
        case FlexEdgeStyle::kPosition:
            percent ? YGNodeStyleSetPositionPercent(n, e, v) : YGNodeStyleSetPosition(n, e, v);
            break;
        case FlexEdgeStyle::kMargin: percent ? YGNodeStyleSetMarginPercent(n, e, v) : YGNodeStyleSetMargin(n, e, v); break;
        case FlexEdgeStyle::kPadding:
            percent ? YGNodeStyleSetPaddingPercent(n, e, v) : YGNodeStyleSetPadding(n, e, v);
            break;
        case FlexEdgeStyle::kBorder:
            // Borders are measured in points only, so a percentage is dropped rather than taken as
            // a number of points.
            if (!percent) YGNodeStyleSetBorder(n, e, v);
            break;
    }
}

// ---- description keys ----

enum class KeyKind : uint8_t { kEnum, kNumber, kLength, kGap, kEdge, kMarginInline };

// One description key and where its value goes. The meaning of style and param depends on kind, so
// ApplyStyleKey must switch on kind before casting style to one of the enumerations.
struct StyleKey {
    const char* name;
    KeyKind kind;
    uint8_t style;  // the FlexEnumStyle, FlexNumberStyle, FlexLengthStyle or FlexEdgeStyle
    int32_t param;  // the edge or gutter
    uint32_t atom = 0;
};

// Builds the key table on first use and returns the same one from then on. Keys are matched by
// atom, so each name is interned once here and ApplyStyleKey compares integers instead of texts.
std::vector<StyleKey>& StyleKeys() {
    static std::vector<StyleKey> keys = [] {
        std::vector<StyleKey> k;
        auto add = [&](const char* name, KeyKind kind, auto style, int32_t param = 0) {
            // The style parameter is auto so that enumerators of the four different types, and the
            // plain 0 of the gap keys, can all be stored in one byte.
            k.push_back({name, kind, static_cast<uint8_t>(style), param});
        };
        using E = FlexEnumStyle;
        using N = FlexNumberStyle;
        using L = FlexLengthStyle;
        using D = FlexEdgeStyle;
        add("width", KeyKind::kLength, L::kWidth);
        add("height", KeyKind::kLength, L::kHeight);
        add("minWidth", KeyKind::kLength, L::kMinWidth);
        add("maxWidth", KeyKind::kLength, L::kMaxWidth);
        add("minHeight", KeyKind::kLength, L::kMinHeight);
        add("maxHeight", KeyKind::kLength, L::kMaxHeight);
        add("flexBasis", KeyKind::kLength, L::kFlexBasis);
        add("flex", KeyKind::kNumber, N::kFlex);
        add("flexGrow", KeyKind::kNumber, N::kFlexGrow);
        add("flexShrink", KeyKind::kNumber, N::kFlexShrink);
        add("aspectRatio", KeyKind::kNumber, N::kAspectRatio);
        add("alignContent", KeyKind::kEnum, E::kAlignContent);
        add("alignItems", KeyKind::kEnum, E::kAlignItems);
        add("alignSelf", KeyKind::kEnum, E::kAlignSelf);
        add("justifyContent", KeyKind::kEnum, E::kJustifyContent);
        add("flexDirection", KeyKind::kEnum, E::kFlexDirection);
        add("flexWrap", KeyKind::kEnum, E::kFlexWrap);
        add("display", KeyKind::kEnum, E::kDisplay);
        add("direction", KeyKind::kEnum, E::kDirection);
        add("position", KeyKind::kEnum, E::kPositionType);
        add("positionType", KeyKind::kEnum, E::kPositionType);
        // Gap keys carry their target in param, a gutter; the style 0 is a filler that the kGap
        // case doesn't read.
        add("gap", KeyKind::kGap, 0, YGGutterAll);
        add("gapRow", KeyKind::kGap, 0, YGGutterRow);
        // A second name for the gutter of "gapRow". Both write the same value, so the key applied
        // last wins. WriteStyle uses "gapRow".
        add("rowGap", KeyKind::kGap, 0, YGGutterRow);
        add("gapColumn", KeyKind::kGap, 0, YGGutterColumn);
        // The position in these lists is used directly as the edge number, so they must stay in
        // the engine's order, left 0 to vertical 7. That differs from the order in which
        // WriteStyle lists edges.
        static const char* const kEdgeSuffixes[] = {"Left", "Top", "Right", "Bottom", "Start", "End", "Horizontal", "Vertical"};
        static const char* const kPositionNames[] = {"left", "top", "right", "bottom", "start", "end", "horizontal", "vertical"};
        static std::vector<std::string> names;  // the composed names live as long as the keys
        // The keys hold c_str() pointers into these strings. If the vector grew, it would move the
        // strings, and short ones keep their characters inside the object, so the pointers would
        // dangle. Three prefixes with eight suffixes make 24 names, within the 40 reserved; raise
        // this if more are composed.
        names.reserve(40);
        for (const char* prefix : {"margin", "padding", "border"}) {
            // The prefix's first letter picks the style, which works because margin, padding and
            // border start differently. Another prefix with a new letter would fall through to
            // border.
            const D style = prefix[0] == 'm' ? D::kMargin : (prefix[0] == 'p' ? D::kPadding : D::kBorder);
            // The bare prefix sets the "all" edge, which the engine stores apart from the single
            // edges: "margin" does not overwrite an earlier "marginLeft".
            add(prefix, KeyKind::kEdge, style, YGEdgeAll);
            for (int32_t e = 0; e < 8; e++) {
                names.push_back(std::string(prefix) + kEdgeSuffixes[e]);
                add(names.back().c_str(), KeyKind::kEdge, style, e);
            }
        }
        add("borderWidth", KeyKind::kEdge, D::kBorder, YGEdgeAll);
        // No edge is given because this key writes two of them; its own kind takes care of that in
        // ApplyStyleKey.
        add("marginInline", KeyKind::kMarginInline, D::kMargin);
        for (int32_t e = 0; e < 8; e++) add(kPositionNames[e], KeyKind::kEdge, D::kPosition, e);
        // Atoms are filled in one pass after the last add, before the table is handed out, so no
        // lookup can meet a key whose atom is still 0.
        for (StyleKey& key : k) key.atom = InternAtom(key.name);
        return k;
    }();
    return keys;
}

// A length from a description: a text's leading number, in percent when "%" follows it, or auto;
// any other value as a number of points.
FlexLength ReadLength(twval value, bool allowAuto) {
    if (ValueIsString(value)) {
        const char* text = ValueCString(value);
        if (allowAuto && std::strncmp(text, "auto", 4) == 0) return {NAN, YGUnitAuto};
        char* end = nullptr;
        // strtod leaves end at the first character it didn't use, and that one character decides
        // the unit. "50%" gives 50 percent, "12px" gives 12 points, and a text with no leading
        // number gives 0 points because strtod returns 0.
        const double number = std::strtod(text, &end);
        return {static_cast<float>(number), *end == '%' ? YGUnitPercent : YGUnitPoint};
    }
    return {ArgToFloat(value), YGUnitPoint};
}

// Matches the whole text, case included, against the style's table. The result is -1 for an
// unknown text and for a value that isn't a string, which ApplyStyleKey takes as a sign to leave
// the style alone.
int32_t ReadEnum(FlexEnumStyle style, twval value) {
    if (!ValueIsString(value)) return -1;
    const char* text = ValueCString(value);
    const EnumTable table = TableOf(style);
    for (int32_t i = 0; i < table.count; i++)
        if (std::strcmp(table.entries[i].text, text) == 0) return table.entries[i].number;
    return -1;
}

// Writes a length in a form ReadLength can take back: points as a number, percent as text ending
// in "%", auto as "auto". An undefined length adds no property.
void PutLength(VXObjectBase* out, const char* key, FlexLength length) {
    switch (length.unit) {
        case YGUnitPoint: out->PutPropertyByName(key, BoxDouble(length.value), kAttrDefault); break;
        case YGUnitPercent: {
            char text[64];
            // Whole percentages are written without decimals, so 50 becomes "50%" while 12.5
            // becomes "12.500000%". The buffer has room for the longest finite float: 39 digits, a
            // sign, six decimals and the percent sign.
            if (std::floor(length.value) == length.value && std::fabs(length.value) < 1e15)
                std::snprintf(text, sizeof text, "%.0f%%", length.value);
            else
                std::snprintf(text, sizeof text, "%f%%", length.value);
            out->PutPropertyByName(key, BoxCString(text), kAttrDefault);
            break;
        }
        case YGUnitAuto: out->PutPropertyByName(key, BoxCString("auto"), kAttrDefault); break;
        default: break;
    }
}

// Both number and omitted are in script numbering, which matters for the position type. A style
// equal to omitted is left out, which keeps descriptions short.
void PutEnum(VXObjectBase* out, const char* key, FlexEnumStyle style, int32_t number, int32_t omitted) {
    if (number == omitted) return;
    // A number no text names (align baseline) is written as the number.
    const char* text = EnumTextOf(style, number);
    out->PutPropertyByName(key, text ? BoxCString(text) : BoxInt32(number), kAttrDefault);
}

// NaN is the engine's mark for a number that isn't set, so it is left out. With omitZero false a 0
// is still written, which keeps an explicit "flex" or gap of 0 apart from an unset one.
void PutNumber(VXObjectBase* out, const char* key, float value, bool omitZero) {
    if (std::isnan(value) || (omitZero && value == 0)) return;
    out->PutPropertyByName(key, BoxDouble(value), kAttrDefault);
}

}  // namespace

// Called for its side effect: it forces the key table to be built and its atoms interned before a
// style key is first looked up. Later calls find the table ready and do nothing.
void FlexStyleAtoms() { StyleKeys(); }

// Finds the key by atom and applies the value to the layout node. The result says only whether the
// atom names a style key, so it is true even when the value was refused and nothing changed; false
// tells the caller that the key is something else.
bool ApplyStyleKey(YGNode* layout, uint32_t atom, twval value) {
    for (const StyleKey& key : StyleKeys()) {
        if (key.atom != atom) continue;
        switch (key.kind) {
            case KeyKind::kEnum: {
                const int32_t number = ReadEnum(static_cast<FlexEnumStyle>(key.style), value);
                // An unknown text gives -1 and the present setting stays. Position types need no
                // special care here, as SetEnum maps them.
                if (number >= 0) SetEnum(layout, static_cast<FlexEnumStyle>(key.style), number);
                break;
            }
            case KeyKind::kNumber: {
                const float number = ArgToFloat(value);
                switch (static_cast<FlexNumberStyle>(key.style)) {
                    case FlexNumberStyle::kAspectRatio: YGNodeStyleSetAspectRatio(layout, number); break;
                    case FlexNumberStyle::kFlex: YGNodeStyleSetFlex(layout, number); break;
                    case FlexNumberStyle::kFlexGrow: YGNodeStyleSetFlexGrow(layout, number); break;
                    case FlexNumberStyle::kFlexShrink: YGNodeStyleSetFlexShrink(layout, number); break;
                }
                break;
            }
            case KeyKind::kLength: {
                const auto style = static_cast<FlexLengthStyle>(key.style);
                // Only these three can be auto in the engine. For the minimum and maximum sizes
                // ReadLength isn't allowed to return the auto unit.
                const bool allowAuto = style == FlexLengthStyle::kWidth || style == FlexLengthStyle::kHeight ||
                                       style == FlexLengthStyle::kFlexBasis;
                const FlexLength length = ReadLength(value, allowAuto);
                // The final true lets an auto from ReadLength through for width and height;
                // FlexSetLength passes false at this point.
                SetLength(layout, style, length.unit, length.value, true);
                break;
            }
            case KeyKind::kGap: YGNodeStyleSetGap(layout, static_cast<YGGutter>(key.param), ArgToFloat(value)); break;
            case KeyKind::kEdge: {
                const auto style = static_cast<FlexEdgeStyle>(key.style);
                // A border is read as a plain number and always tagged as points, since SetEdge
                // would drop a percentage for it.
                const FlexLength length =
                    style == FlexEdgeStyle::kBorder ? FlexLength{ArgToFloat(value), YGUnitPoint} : ReadLength(value, false);
                SetEdge(layout, style, key.param, length.unit, length.value);
                break;
            }
            // The value is read once and stored on the left and right edges. These are the same
            // slots that "marginLeft" and "marginRight" write, so among the three the key applied
            // last wins for each edge.
            case KeyKind::kMarginInline: {
                const FlexLength length = ReadLength(value, false);
                SetEdge(layout, FlexEdgeStyle::kMargin, YGEdgeLeft, length.unit, length.value);
                SetEdge(layout, FlexEdgeStyle::kMargin, YGEdgeRight, length.unit, length.value);
                break;
            }
        }
        return true;
    }
    return false;
}

// Writes the node's styles under key names. Enumerations are skipped at the number given last in
// each call and numbers when unset. Lengths have no such default: auto is written as text, and
// only undefined is skipped.
void WriteStyle(YGNode* n, VXObjectBase* out) {
    PutEnum(out, "alignContent", FlexEnumStyle::kAlignContent, YGNodeStyleGetAlignContent(n), YGAlignFlexStart);
    PutEnum(out, "alignItems", FlexEnumStyle::kAlignItems, YGNodeStyleGetAlignItems(n), YGAlignStretch);
    PutEnum(out, "alignSelf", FlexEnumStyle::kAlignSelf, YGNodeStyleGetAlignSelf(n), YGAlignAuto);
    PutNumber(out, "aspectRatio", YGNodeStyleGetAspectRatio(n), false);
    PutEnum(out, "display", FlexEnumStyle::kDisplay, YGNodeStyleGetDisplay(n), YGDisplayFlex);
    PutNumber(out, "flex", YGNodeStyleGetFlex(n), false);
    // Grow and shrink leave out 0 as well as NaN, unlike "flex" above, where 0 is written.
    PutNumber(out, "flexGrow", YGNodeStyleGetFlexGrow(n), true);
    PutNumber(out, "flexShrink", YGNodeStyleGetFlexShrink(n), true);
    PutLength(out, "flexBasis", FromYG(YGNodeStyleGetFlexBasis(n)));
    PutEnum(out, "flexDirection", FlexEnumStyle::kFlexDirection, YGNodeStyleGetFlexDirection(n), YGFlexDirectionColumn);
    PutEnum(out, "flexWrap", FlexEnumStyle::kFlexWrap, YGNodeStyleGetFlexWrap(n), YGWrapNoWrap);
    PutNumber(out, "gapColumn", YGNodeStyleGetGap(n, YGGutterColumn), false);
    PutNumber(out, "gapRow", YGNodeStyleGetGap(n, YGGutterRow), false);
    PutNumber(out, "gap", YGNodeStyleGetGap(n, YGGutterAll), false);
    PutEnum(out, "justifyContent", FlexEnumStyle::kJustifyContent, YGNodeStyleGetJustifyContent(n), YGJustifyFlexStart);
    PutEnum(out, "direction", FlexEnumStyle::kDirection, YGNodeStyleGetDirection(n), YGDirectionInherit);
    // Edges in the order left, right, bottom, top, start, end, horizontal, vertical, all.
    static constexpr int32_t kEdgeOrder[] = {YGEdgeLeft, YGEdgeRight, YGEdgeBottom, YGEdgeTop, YGEdgeStart,
                                             YGEdgeEnd,  YGEdgeHorizontal, YGEdgeVertical, YGEdgeAll};
    // This list and the three below run parallel to kEdgeOrder: entry 2 is the bottom edge, number
    // 3 in the engine, and so is "marginBottom". A change in the order has to be made in all five
    // arrays, or values land under the wrong names.
    static constexpr const char* kMargins[] = {"marginLeft",  "marginRight", "marginBottom", "marginTop", "marginStart",
                                               "marginEnd",   "marginHorizontal", "marginVertical", "margin"};
    static constexpr const char* kPaddings[] = {"paddingLeft", "paddingRight", "paddingBottom", "paddingTop",
                                                "paddingStart", "paddingEnd", "paddingHorizontal", "paddingVertical",
                                                "padding"};
    static constexpr const char* kPositions[] = {"left", "right", "bottom", "top", "start", "end", "horizontal",
                                                 "vertical", "position"};
    static constexpr const char* kBorders[] = {"borderLeft", "borderRight", "borderBottom", "borderTop", "borderStart",
                                               "borderEnd", "borderHorizontal", "borderVertical", "border"};
    for (size_t i = 0; i < std::size(kEdgeOrder); i++) PutLength(out, kMargins[i], GetEdge(n, FlexEdgeStyle::kMargin, kEdgeOrder[i]));
    for (size_t i = 0; i < std::size(kEdgeOrder); i++) PutLength(out, kPaddings[i], GetEdge(n, FlexEdgeStyle::kPadding, kEdgeOrder[i]));
    for (size_t i = 0; i < std::size(kEdgeOrder); i++) PutLength(out, kPositions[i], GetEdge(n, FlexEdgeStyle::kPosition, kEdgeOrder[i]));
    // Borders are read as bare floats and go through PutNumber, where NaN marks an unset edge,
    // since they have no unit to choose a format by.
    for (size_t i = 0; i < std::size(kEdgeOrder); i++)
        PutNumber(out, kBorders[i], YGNodeStyleGetBorder(n, static_cast<YGEdge>(kEdgeOrder[i])), false);
    // Mapped first, because PutEnum compares and looks up script numbers. The engine's relative is
    // 0, which unmapped would be written as "static"; mapped it is 1, the number omitted below.
    const int32_t positionType = ScriptPositionType(YGNodeStyleGetPositionType(n));
    PutEnum(out, "positionType", FlexEnumStyle::kPositionType, positionType, 1);
    PutLength(out, "minWidth", FromYG(YGNodeStyleGetMinWidth(n)));
    PutLength(out, "maxWidth", FromYG(YGNodeStyleGetMaxWidth(n)));
    PutLength(out, "minHeight", FromYG(YGNodeStyleGetMinHeight(n)));
    PutLength(out, "maxHeight", FromYG(YGNodeStyleGetMaxHeight(n)));
    PutLength(out, "width", FromYG(YGNodeStyleGetWidth(n)));
    PutLength(out, "height", FromYG(YGNodeStyleGetHeight(n)));
}

// ---- the style built-ins' engine side ----

int32_t FlexGetEnum(FlexPanelNode* node, FlexEnumStyle style) { return GetEnum(node->layout, style); }
// The number may be anything a script passes, as SetEnum checks its range. The node must not be
// null: these wrappers read node->layout straight away, so the caller resolves the handle first.
void FlexSetEnum(FlexPanelNode* node, FlexEnumStyle style, int32_t value) { SetEnum(node->layout, style, value); }

// The engine stores floats and the result is widened to double, so a flexGrow set to 0.1 reads
// back as about 0.100000001.
double FlexGetNumber(FlexPanelNode* node, FlexNumberStyle style) {
    switch (style) {
        case FlexNumberStyle::kAspectRatio: return YGNodeStyleGetAspectRatio(node->layout);
        case FlexNumberStyle::kFlex: return YGNodeStyleGetFlex(node->layout);
        case FlexNumberStyle::kFlexGrow: return YGNodeStyleGetFlexGrow(node->layout);
        case FlexNumberStyle::kFlexShrink: return YGNodeStyleGetFlexShrink(node->layout);
    }
    return NAN;
}

void FlexSetNumber(FlexPanelNode* node, FlexNumberStyle style, float value) {
    switch (style) {
        case FlexNumberStyle::kAspectRatio: YGNodeStyleSetAspectRatio(node->layout, value); break;
        case FlexNumberStyle::kFlex: YGNodeStyleSetFlex(node->layout, value); break;
        case FlexNumberStyle::kFlexGrow: YGNodeStyleSetFlexGrow(node->layout, value); break;
        case FlexNumberStyle::kFlexShrink: YGNodeStyleSetFlexShrink(node->layout, value); break;
    }
}

FlexLength FlexGetLength(FlexPanelNode* node, FlexLengthStyle style) { return GetLength(node->layout, style); }
// The false keeps auto away from every length but the flex basis: unit 3 for a width changes
// nothing, while unit 0 or 3 for the basis sets auto and ignores value.
void FlexSetLength(FlexPanelNode* node, FlexLengthStyle style, int32_t unit, float value) {
    SetLength(node->layout, style, unit, value, false);
}
FlexLength FlexGetEdge(FlexPanelNode* node, FlexEdgeStyle style, int32_t edge) { return GetEdge(node->layout, style, edge); }
void FlexSetEdge(FlexPanelNode* node, FlexEdgeStyle style, int32_t edge, int32_t unit, float value) {
    SetEdge(node->layout, style, edge, unit, value);
}

double FlexGetGap(FlexPanelNode* node, int32_t gutter) {
    // Checked before the cast because the engine indexes its gaps by gutter. NaN is also what an
    // unset gap reads as, so a caller can't tell the two cases apart.
    if (gutter < 0 || gutter >= YGGutterCount) return NAN;
    return YGNodeStyleGetGap(node->layout, static_cast<YGGutter>(gutter));
}

void FlexSetGap(FlexPanelNode* node, int32_t gutter, float size) {
    // A gutter outside the range is ignored and no gap changes, matching how the other setters
    // treat numbers they don't know.
    if (gutter < 0 || gutter >= YGGutterCount) return;
    YGNodeStyleSetGap(node->layout, static_cast<YGGutter>(gutter), size);
}

VXObjectBase* FlexLengthObject(FlexLength length) {
    // Interned on the first call and kept, so later calls add the properties by atom without
    // looking the names up again.
    static const uint32_t kValue = InternAtom("value");
    static const uint32_t kUnit = InternAtom("unit");
    VXObjectBase* out = NewEmptyObject();
    // Only points and percent carry a number. For the other units the stored float is replaced by
    // NaN, so the result doesn't depend on what the engine leaves there: 50 percent gives value 50
    // and unit 2, auto gives NaN and unit 3.
    const bool hasValue = length.unit == YGUnitPoint || length.unit == YGUnitPercent;
    out->PutOwnProperty(kValue, BoxDouble(hasValue ? length.value : NAN), kAttrDefault);
    out->PutOwnProperty(kUnit, BoxInt32(length.unit), kAttrDefault);
    return out;
}

// Lays out the subtree with this node as its root and stores the results in the nodes, where
// FlexLayoutPosition reads them. A width or height of NaN is the engine's undefined, meaning that
// no size is imposed on that axis.
void FlexCalculateLayout(FlexPanelNode* node, float width, float height, int32_t direction) {
    // A direction outside 0 to 2 falls back to inherit rather than cancelling the call, so a
    // layout is computed either way.
    const YGDirection d = direction >= 0 && direction < YGDirectionCount ? static_cast<YGDirection>(direction)
                                                                         : YGDirectionInherit;
    YGNodeCalculateLayout(node->layout, width, height, d);
}

// Only reads what the last layout calculation stored. After a change of style or children the
// numbers stay as they were until FlexCalculateLayout runs again.
VXObjectBase* FlexLayoutPosition(FlexPanelNode* node, bool relative) {
    // Every read of a layout makes one of these objects: all of them share one shape.
    static thread_local FixedObjectLayout layout({"left", "top", "width", "height", "bottom", "right", "hadOverflow",
                                                  "direction", "paddingLeft", "paddingRight", "paddingTop",
                                                  "paddingBottom", "marginLeft", "marginRight", "marginTop",
                                                  "marginBottom"});
    YGNodeRef n = node->layout;
    double leftSum = 0;
    double topSum = 0;
    if (!relative) {
        // The walk starts at the parent because the node's own offset is added below. With a root
        // at left 10, a parent at 20 and the node at 5, the sum is 30 and the reported left is 35;
        // with relative true the sums stay 0 and left is 5.
        for (YGNodeRef p = YGNodeGetParent(n); p; p = YGNodeGetParent(p)) {
            leftSum += YGNodeLayoutGetLeft(p);
            topSum += YGNodeLayoutGetTop(p);
        }
    }
    // The values stand in the same order as the names given to the layout above, with bottom
    // before right and left, right, top, bottom for padding and margin. A field added or moved in
    // one list must be added or moved in the other.
    const twval values[] = {
        BoxDouble(YGNodeLayoutGetLeft(n) + leftSum),
        BoxDouble(YGNodeLayoutGetTop(n) + topSum),
        BoxDouble(YGNodeLayoutGetWidth(n)),
        BoxDouble(YGNodeLayoutGetHeight(n)),
        BoxDouble(YGNodeLayoutGetBottom(n) + topSum),
        BoxDouble(YGNodeLayoutGetRight(n) + leftSum),
        BoxBool(YGNodeLayoutGetHadOverflow(n)),
        BoxInt32(YGNodeLayoutGetDirection(n)),
        BoxDouble(YGNodeLayoutGetPadding(n, YGEdgeLeft)),
        BoxDouble(YGNodeLayoutGetPadding(n, YGEdgeRight)),
        BoxDouble(YGNodeLayoutGetPadding(n, YGEdgeTop)),
        BoxDouble(YGNodeLayoutGetPadding(n, YGEdgeBottom)),
        BoxDouble(YGNodeLayoutGetMargin(n, YGEdgeLeft)),
        BoxDouble(YGNodeLayoutGetMargin(n, YGEdgeRight)),
        BoxDouble(YGNodeLayoutGetMargin(n, YGEdgeTop)),
        BoxDouble(YGNodeLayoutGetMargin(n, YGEdgeBottom)),
    };
    return layout.Make(values);
}

}  // namespace tw
