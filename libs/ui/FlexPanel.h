// Flex panels: trees of flex-box nodes that scripts build from descriptions (a struct or JSON
// text) or node by node, style, and lay out with Yoga. Scripts hold a node through a handle, a
// tagged value carrying the node's slot in one process-wide table; slots are never reused, so a
// handle outlives its node and then names nothing. Everything here runs on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "twvm/Tagged.h"
#include "twvm/Value.h"

struct YGNode;

namespace tw {

class VXObjectBase;

class FlexPanelNode : public TaggedInherit<FlexPanelNode, TWTaggedId> {
public:
    static constexpr const char* kTypeName = "FlexPanelNode";

    // A new layout node, entered at the end of the table.
    FlexPanelNode();
    // Empties the slot and releases the name and data; the layout node is freed by the caller.
    ~FlexPanelNode();
    FlexPanelNode(const FlexPanelNode&) = delete;
    FlexPanelNode& operator=(const FlexPanelNode&) = delete;

    void SetName(twval name);
    void SetData(twval data);

    uint8_t kind = 7;
    int32_t id = -1;
    YGNode* layout = nullptr;  // owned; its context points back here
    twval name = kUndefined;   // a rooted string, or undefined
    twval data = kUndefined;   // a rooted object, or undefined
    uint32_t nameKey;          // the name's atom; that of "-1" while the node has no name
};

// Trees deeper than this are refused: layout and the struct walk recurse once per level.
constexpr int32_t kMaxFlexDepth = 1000;

twval FlexNodeHandle(const FlexPanelNode* node);
// The node a value names, or null (not a node handle, or its slot is empty or out of range).
FlexPanelNode* FlexNodeFromValue(twval value);
// The same, raising the TypeError "invalid flexpanel node" (or the given message) for no node.
FlexPanelNode* FlexNodeArg(twval value, const char* message = "invalid flexpanel node");
FlexPanelNode* FlexNodeOf(YGNode* layout);
// Slots used so far, empty ones included.
size_t FlexNodeTableSize();

// flexpanel_create_node: an empty node, or a tree from a description (a struct or JSON text).
twval FlexCreateNode(twval description);
void FlexDeleteNode(twval node, bool recursive);
void FlexInsertChild(twval node, twval child, int32_t index);
void FlexRemoveChild(twval node, twval child);
void FlexRemoveAllChildren(FlexPanelNode* node);
int32_t FlexChildCount(FlexPanelNode* node);
// A string key searches the subtree by name; another key is a child index (byName false) or a
// name written as a number (byName true). Undefined when nothing is found.
twval FlexGetChild(FlexPanelNode* node, twval key, bool byName);
twval FlexGetParent(FlexPanelNode* node);
// The node's description: name, data, style and children.
VXObjectBase* FlexNodeStruct(FlexPanelNode* node);

// ---- styles, with the enumeration numbers scripts use ----

enum class FlexEnumStyle : uint8_t {
    kAlignContent,
    kAlignItems,
    kAlignSelf,
    kDisplay,
    kFlexDirection,
    kFlexWrap,
    kJustifyContent,
    kDirection,
    kPositionType,
};
enum class FlexNumberStyle : uint8_t { kAspectRatio, kFlex, kFlexGrow, kFlexShrink };
enum class FlexLengthStyle : uint8_t { kWidth, kHeight, kMinWidth, kMaxWidth, kMinHeight, kMaxHeight, kFlexBasis };
enum class FlexEdgeStyle : uint8_t { kPosition, kMargin, kPadding, kBorder };

// The units of a length: 0 undefined, 1 points, 2 percent, 3 auto.
struct FlexLength {
    float value;
    int32_t unit;
};

// A number no table names changes nothing (the layout engine indexes tables with them).
int32_t FlexGetEnum(FlexPanelNode* node, FlexEnumStyle style);
void FlexSetEnum(FlexPanelNode* node, FlexEnumStyle style, int32_t value);
double FlexGetNumber(FlexPanelNode* node, FlexNumberStyle style);
void FlexSetNumber(FlexPanelNode* node, FlexNumberStyle style, float value);
FlexLength FlexGetLength(FlexPanelNode* node, FlexLengthStyle style);
// Unit 1 points, 2 percent; for the flex basis 0 and 3 set auto; other units change nothing.
void FlexSetLength(FlexPanelNode* node, FlexLengthStyle style, int32_t unit, float value);
// Edges 0 left to 8 all; a border is a number (points). Other edges read undefined, set nothing.
FlexLength FlexGetEdge(FlexPanelNode* node, FlexEdgeStyle style, int32_t edge);
void FlexSetEdge(FlexPanelNode* node, FlexEdgeStyle style, int32_t edge, int32_t unit, float value);
// Gutters 0 column, 1 row, 2 all.
double FlexGetGap(FlexPanelNode* node, int32_t gutter);
void FlexSetGap(FlexPanelNode* node, int32_t gutter, float size);
// {"value", "unit"}: NaN for undefined and auto.
VXObjectBase* FlexLengthObject(FlexLength length);

void FlexCalculateLayout(FlexPanelNode* node, float width, float height, int32_t direction);
// The computed box; with relative false, offset by every owner's position up to the root.
VXObjectBase* FlexLayoutPosition(FlexPanelNode* node, bool relative);

}  // namespace tw
