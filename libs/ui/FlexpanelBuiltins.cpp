// The flex panel built-ins: nodes and trees, styles and layout.
#include "modules/ModuleInits.h"
#include "twvm/Registration.h"
#include "ui/FlexPanel.h"

namespace tw {

namespace {

// Makes flex panel nodes available as built-ins by wrapping the Flex functions. A call arrives as
// a node value and plain arguments; the wrapper turns the node value into the node through
// FlexNodeArg, narrows doubles to float, calls one Flex function and hands back or boxes its
// result. Creating, deleting, inserting and removing a child are the exceptions, passing their
// values on unconverted. Style accessors are templates over an enumerator, so one body serves many
// built-ins. FlexpanelModuleInit binds each function to its public name and has to run before the
// built-ins can be called. The wrappers keep no state of their own.
twval Impl_create_node(Optional<twval> description) { return FlexCreateNode(description.value); }
// The node goes on as the raw value, not through FlexNodeArg, so FlexDeleteNode receives the
// caller's own value. Leaving out recursive means false: a subtree is asked for only when the
// caller says so.
void Impl_delete_node(twval node, Optional<bool> recursive) { FlexDeleteNode(node, recursive.Or(false)); }
// Both nodes stay raw values here and in Impl_remove_child, so resolving them is left to the Flex
// function. The index is passed on without a range check.
void Impl_insert_child(twval node, twval child, int32_t index) { FlexInsertChild(node, child, index); }
void Impl_remove_child(twval node, twval child) { FlexRemoveChild(node, child); }
void Impl_remove_all_children(twval node) { FlexRemoveAllChildren(FlexNodeArg(node)); }
int32_t Impl_get_num_children(twval node) { return FlexChildCount(FlexNodeArg(node)); }
// Shares FlexGetChild with Impl_get_child_hash; the last argument alone tells the two apart, false
// here and true there.
twval Impl_get_child(twval node, twval key) { return FlexGetChild(FlexNodeArg(node), key, false); }
twval Impl_get_child_hash(twval node, twval key) { return FlexGetChild(FlexNodeArg(node), key, true); }
twval Impl_get_parent(twval node) { return FlexGetParent(FlexNodeArg(node)); }
// FlexNodeArg's result is dereferenced at once, here and in the data getter and the two setters
// below, so it has to yield a node whenever it returns.
twval Impl_get_name(twval node) { return FlexNodeArg(node)->name; }
twval Impl_get_data(twval node) { return FlexNodeArg(node)->data; }
// The name is boxed with BoxLeaf while the data below uses BoxObject: a string and an object are
// boxed by different helpers, so the two are not interchangeable.
void Impl_set_name(twval node, VXString* name) { FlexNodeArg(node)->SetName(BoxLeaf(name)); }
void Impl_set_data(twval node, VXObjectBase* data) { FlexNodeArg(node)->SetData(BoxObject(data)); }
VXObjectBase* Impl_get_struct(twval node) { return FlexNodeStruct(FlexNodeArg(node)); }

// The style is a template argument because DefineBuiltin takes the function itself as one: each
// style needs its own function, with only the node left as a call argument.
template <FlexEnumStyle S>
int32_t GetEnum(twval node) {
    return FlexGetEnum(FlexNodeArg(node), S);
}
// The number is passed on as it came; no check against the style's enumeration happens at this
// level.
template <FlexEnumStyle S>
void SetEnum(twval node, int32_t value) {
    FlexSetEnum(FlexNodeArg(node), S, value);
}
template <FlexNumberStyle S>
double GetNumber(twval node) {
    return FlexGetNumber(FlexNodeArg(node), S);
}
// Narrowing to float loses digits: 0.1 goes on as about 0.100000001, so a value read back need not
// equal the double that was set.
template <FlexNumberStyle S>
void SetNumber(twval node, double value) {
    FlexSetNumber(FlexNodeArg(node), S, static_cast<float>(value));
}
// A length is a unit together with a number, so the getter returns an object, while SetLength
// takes the two as separate arguments.
template <FlexLengthStyle S>
VXObjectBase* GetLength(twval node) {
    return FlexLengthObject(FlexGetLength(FlexNodeArg(node), S));
}
template <FlexLengthStyle S>
void SetLength(twval node, int32_t unit, double value) {
    FlexSetLength(FlexNodeArg(node), S, unit, static_cast<float>(value));
}
// The edge is a call argument while the kind of edge style is fixed at compile time, so one
// built-in covers all edges of, say, the margin.
template <FlexEdgeStyle S>
VXObjectBase* GetEdge(twval node, int32_t edge) {
    return FlexLengthObject(FlexGetEdge(FlexNodeArg(node), S, edge));
}
// Unlike GetEdge, this drops the unit and returns the bare number; SetEdgePoints gives borders the
// same unit each time.
double GetBorder(twval node, int32_t edge) { return FlexGetEdge(FlexNodeArg(node), FlexEdgeStyle::kBorder, edge).value; }
// Margins, paddings and borders are set in points.
template <FlexEdgeStyle S>
void SetEdgePoints(twval node, int32_t edge, double value) {
    // The literal 1 is the unit for points. Setting a margin of 4 on edge e thus becomes
    // FlexSetEdge(node, kMargin, e, 1, 4.0f).
    FlexSetEdge(FlexNodeArg(node), S, edge, 1, static_cast<float>(value));
}
// Positions let the caller choose the unit, so they can't share SetEdgePoints. Edge and unit are
// both int32_t: swapping them would still compile.
void SetPosition(twval node, int32_t edge, int32_t unit, double value) {
    FlexSetEdge(FlexNodeArg(node), FlexEdgeStyle::kPosition, edge, unit, static_cast<float>(value));
}
double GetGap(twval node, int32_t gutter) { return FlexGetGap(FlexNodeArg(node), gutter); }
void SetGap(twval node, int32_t gutter, double size) { FlexSetGap(FlexNodeArg(node), gutter, static_cast<float>(size)); }

// Width and height are narrowed to float like the style numbers, and direction is passed on
// unchecked. Nothing is returned; Impl_layout_get_position is the built-in for reading a position.
void Impl_calculate_layout(twval node, double width, double height, int32_t direction) {
    FlexCalculateLayout(FlexNodeArg(node), static_cast<float>(width), static_cast<float>(height), direction);
}
// Leaving out relative means true, the opposite default to recursive in Impl_delete_node.
VXObjectBase* Impl_layout_get_position(twval node, Optional<bool> relative) {
    return FlexLayoutPosition(FlexNodeArg(node), relative.Or(true));
}

}  // namespace

void FlexpanelModuleInit() {
    // The enumeration objects exist; their numbers are documented, not defined as members.
    for (const char* name : {"flexpanel_unit", "flexpanel_position_type", "flexpanel_justify", "flexpanel_direction",
                             "flexpanel_gutter", "flexpanel_display", "flexpanel_flex_direction", "flexpanel_align",
                             "flexpanel_wrap", "flexpanel_edge"})
        FindOrMakeHiddenPrototype("Object", name, 0);

    using E = FlexEnumStyle;
    using N = FlexNumberStyle;
    using L = FlexLengthStyle;
    using D = FlexEdgeStyle;
    // The three built-ins with an Optional parameter state their length as the number of
    // parameters before it: 0 here, 1 for flexpanel_delete_node and 1 for
    // flexpanel_node_layout_get_position.
    DefineBuiltin<Impl_create_node, "flexpanel_create_node", "description">({.length = 0});
    DefineBuiltin<Impl_delete_node, "flexpanel_delete_node", "node", "recursive">({.length = 1});
    DefineBuiltin<Impl_insert_child, "flexpanel_node_insert_child", "node", "child", "index">();
    DefineBuiltin<Impl_remove_child, "flexpanel_node_remove_child", "node", "child">();
    DefineBuiltin<Impl_remove_all_children, "flexpanel_node_remove_all_children", "node">();
    DefineBuiltin<Impl_get_num_children, "flexpanel_node_get_num_children", "node">();
    DefineBuiltin<Impl_get_child, "flexpanel_node_get_child", "node", "key">();
    DefineBuiltin<Impl_get_child_hash, "flexpanel_node_get_child_hash", "node", "key">();
    DefineBuiltin<Impl_get_parent, "flexpanel_node_get_parent", "node">();
    DefineBuiltin<Impl_get_name, "flexpanel_node_get_name", "node">();
    DefineBuiltin<Impl_get_data, "flexpanel_node_get_data", "node">();
    DefineBuiltin<Impl_set_name, "flexpanel_node_set_name", "node", "name">();
    DefineBuiltin<Impl_set_data, "flexpanel_node_set_data", "node", "dataStruct">();
    DefineBuiltin<Impl_get_struct, "flexpanel_node_get_struct", "node">();

    // Each getter must name the same enumerator as its setter further down; changing one alone
    // would make a style read back from a different place than it was written.
    DefineBuiltin<GetEnum<E::kAlignContent>, "flexpanel_node_style_get_align_content", "node">();
    DefineBuiltin<GetEnum<E::kAlignItems>, "flexpanel_node_style_get_align_items", "node">();
    DefineBuiltin<GetEnum<E::kAlignSelf>, "flexpanel_node_style_get_align_self", "node">();
    DefineBuiltin<GetNumber<N::kAspectRatio>, "flexpanel_node_style_get_aspect_ratio", "node">();
    DefineBuiltin<GetEnum<E::kDisplay>, "flexpanel_node_style_get_display", "node">();
    DefineBuiltin<GetNumber<N::kFlex>, "flexpanel_node_style_get_flex", "node">();
    DefineBuiltin<GetNumber<N::kFlexGrow>, "flexpanel_node_style_get_flex_grow", "node">();
    DefineBuiltin<GetNumber<N::kFlexShrink>, "flexpanel_node_style_get_flex_shrink", "node">();
    DefineBuiltin<GetLength<L::kFlexBasis>, "flexpanel_node_style_get_flex_basis", "node">();
    DefineBuiltin<GetEnum<E::kFlexDirection>, "flexpanel_node_style_get_flex_direction", "node">();
    DefineBuiltin<GetEnum<E::kFlexWrap>, "flexpanel_node_style_get_flex_wrap", "node">();
    DefineBuiltin<GetEnum<E::kJustifyContent>, "flexpanel_node_style_get_justify_content", "node">();
    DefineBuiltin<GetEnum<E::kDirection>, "flexpanel_node_style_get_direction", "node">();
    DefineBuiltin<GetEnum<E::kPositionType>, "flexpanel_node_style_get_position_type", "node">();
    DefineBuiltin<GetGap, "flexpanel_node_style_get_gap", "node", "gutter">();
    DefineBuiltin<GetEdge<D::kPosition>, "flexpanel_node_style_get_position", "node", "edge">();
    DefineBuiltin<GetEdge<D::kMargin>, "flexpanel_node_style_get_margin", "node", "edge">();
    DefineBuiltin<GetEdge<D::kPadding>, "flexpanel_node_style_get_padding", "node", "edge">();
    // Registered with GetBorder rather than GetEdge<D::kBorder>, so callers get a number here but
    // an object for position, margin and padding.
    DefineBuiltin<GetBorder, "flexpanel_node_style_get_border", "node", "edge">();
    DefineBuiltin<GetLength<L::kMinWidth>, "flexpanel_node_style_get_min_width", "node">();
    DefineBuiltin<GetLength<L::kMaxWidth>, "flexpanel_node_style_get_max_width", "node">();
    DefineBuiltin<GetLength<L::kMinHeight>, "flexpanel_node_style_get_min_height", "node">();
    DefineBuiltin<GetLength<L::kMaxHeight>, "flexpanel_node_style_get_max_height", "node">();
    DefineBuiltin<GetLength<L::kWidth>, "flexpanel_node_style_get_width", "node">();
    DefineBuiltin<GetLength<L::kHeight>, "flexpanel_node_style_get_height", "node">();

    DefineBuiltin<SetEnum<E::kAlignContent>, "flexpanel_node_style_set_align_content", "node", "align">();
    DefineBuiltin<SetEnum<E::kAlignItems>, "flexpanel_node_style_set_align_items", "node", "align">();
    DefineBuiltin<SetEnum<E::kAlignSelf>, "flexpanel_node_style_set_align_self", "node", "align">();
    DefineBuiltin<SetNumber<N::kAspectRatio>, "flexpanel_node_style_set_aspect_ratio", "node", "aspect_ratio">();
    DefineBuiltin<SetEnum<E::kDisplay>, "flexpanel_node_style_set_display", "node", "display">();
    DefineBuiltin<SetNumber<N::kFlex>, "flexpanel_node_style_set_flex", "node", "value">();
    DefineBuiltin<SetNumber<N::kFlexGrow>, "flexpanel_node_style_set_flex_grow", "node", "grow">();
    DefineBuiltin<SetNumber<N::kFlexShrink>, "flexpanel_node_style_set_flex_shrink", "node", "shrink">();
    DefineBuiltin<SetLength<L::kFlexBasis>, "flexpanel_node_style_set_flex_basis", "node", "unit", "value">();
    DefineBuiltin<SetEnum<E::kFlexDirection>, "flexpanel_node_style_set_flex_direction", "node", "direction">();
    DefineBuiltin<SetEnum<E::kFlexWrap>, "flexpanel_node_style_set_flex_wrap", "node", "wrap">();
    DefineBuiltin<SetGap, "flexpanel_node_style_set_gap", "node", "gutter", "size">();
    // The names follow the order of SetPosition's parameters: node, edge, unit, value. Margin,
    // padding and border below have no unit argument.
    DefineBuiltin<SetPosition, "flexpanel_node_style_set_position", "node", "edge", "unit", "value">();
    DefineBuiltin<SetEnum<E::kJustifyContent>, "flexpanel_node_style_set_justify_content", "node", "justify">();
    DefineBuiltin<SetEnum<E::kDirection>, "flexpanel_node_style_set_direction", "node", "direction">();
    DefineBuiltin<SetEdgePoints<D::kMargin>, "flexpanel_node_style_set_margin", "node", "edge", "value">();
    DefineBuiltin<SetEdgePoints<D::kPadding>, "flexpanel_node_style_set_padding", "node", "edge", "value">();
    DefineBuiltin<SetEdgePoints<D::kBorder>, "flexpanel_node_style_set_border", "node", "edge", "value">();
    DefineBuiltin<SetEnum<E::kPositionType>, "flexpanel_node_style_set_position_type", "node", "type">();
    DefineBuiltin<SetLength<L::kMinWidth>, "flexpanel_node_style_set_min_width", "node", "unit", "value">();
    DefineBuiltin<SetLength<L::kMaxWidth>, "flexpanel_node_style_set_max_width", "node", "unit", "value">();
    DefineBuiltin<SetLength<L::kMinHeight>, "flexpanel_node_style_set_min_height", "node", "unit", "value">();
    DefineBuiltin<SetLength<L::kMaxHeight>, "flexpanel_node_style_set_max_height", "node", "unit", "value">();
    // Width and height use the same SetLength template as the limits above; only the registered
    // name of the last parameter differs, since it is given here and not taken from the function.
    DefineBuiltin<SetLength<L::kWidth>, "flexpanel_node_style_set_width", "node", "unit", "width">();
    DefineBuiltin<SetLength<L::kHeight>, "flexpanel_node_style_set_height", "node", "unit", "height">();

    DefineBuiltin<Impl_calculate_layout, "flexpanel_calculate_layout", "node", "width", "height", "direction">();
    DefineBuiltin<Impl_layout_get_position, "flexpanel_node_layout_get_position", "node", "relative">({.length = 1});
}

}  // namespace tw
