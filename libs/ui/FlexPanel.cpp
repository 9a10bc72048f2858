// Flex panel nodes, the node table and the tree operations.
#include "ui/FlexPanel.h"

#include <yoga/Yoga.h>

#include <string>
#include <vector>

#include "data/JsonText.h"
#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Heap.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/PropertyKeyIterator.h"
#include "ui/FlexStyle.h"

namespace tw {

namespace {

// Slots are never reused: a deleted node's handle keeps naming its empty slot. The nodes still
// there at process exit are freed then (their roots go with the heap).
struct NodeTableHolder {
    std::vector<FlexPanelNode*> nodes;
    ~NodeTableHolder() {
        // All links are cut while every layout still exists, so the second pass frees nodes that
        // no longer point at one another.
        for (FlexPanelNode* n : nodes)
            if (n) YGNodeRemoveAllChildren(n->layout);
        for (FlexPanelNode* n : nodes) {
            if (!n) continue;
            YGNodeFree(n->layout);
            // A negative id keeps the destructor from writing to the table, which is itself being
            // torn down here.
            n->id = -1;
            n->name = kUndefined;
            n->data = kUndefined;
            delete n;
        }
    }
};

std::vector<FlexPanelNode*>& NodeTable() {
    // Built on first use, so the table exists before the first node registers in it.
    static NodeTableHolder table;
    return table.nodes;
}

bool IsFlexHandle(twval value) {
    if (!ValueIsHandle(value)) return false;
    // The type id sits in bits 32 to 39 of a handle, above the 32-bit slot index.
    const uint16_t typeByte = static_cast<uint16_t>((value.bits >> 32) & 0xff);
    return TypeIdIsA(typeByte, FlexPanelNode::StaticTypeId());
}

// Depth of a node below its root (a root is at depth 1).
int32_t DepthOf(YGNodeRef layout) {
    int32_t depth = 0;
    for (YGNodeRef n = layout; n; n = YGNodeGetParent(n)) depth++;
    return depth;
}

// Levels of the subtree under a node, the node included; stops counting past the limit.
int32_t HeightOf(YGNodeRef layout, int32_t limit) {
    struct Entry {
        YGNodeRef node;
        int32_t level;
    };
    // An explicit stack keeps the count from recursing; each entry carries its own level because
    // siblings are popped long after their parent.
    std::vector<Entry> stack{{layout, 1}};
    int32_t height = 0;
    while (!stack.empty()) {
        const Entry e = stack.back();
        stack.pop_back();
        if (e.level > height) height = e.level;
        // A child is one level below its parent, so this returns at most limit + 1, which is
        // enough for a caller that only asks whether the limit is passed.
        if (height > limit) return height;
        const uint32_t count = YGNodeGetChildCount(e.node);
        for (uint32_t i = 0; i < count; i++) stack.push_back({YGNodeGetChild(e.node, i), e.level + 1});
    }
    return height;
}

// Holds a value rooted for the life of a scope.
class RootedValue {
public:
    explicit RootedValue(twval value) { RootValue(&holder_, value); }
    ~RootedValue() { ReleaseRootedValue(&holder_); }
    // The root is tied to the address of holder_, so a copy would release a root it never took.
    RootedValue(const RootedValue&) = delete;
    RootedValue& operator=(const RootedValue&) = delete;

private:
    twval holder_ = kUndefined;
};

struct DescriptionAtoms {
    uint32_t nodes = InternAtom("nodes");
    uint32_t name = InternAtom("name");
    uint32_t data = InternAtom("data");
};

const DescriptionAtoms& Atoms() {
    static const DescriptionAtoms atoms;
    return atoms;
}

// Applies a description to a node and builds its children. An unrecognised key is recorded and
// the walk goes on; too deep a tree stops it with an error.
class DescriptionReader {
public:
    bool failed = false;
    std::string message;

    void Apply(FlexPanelNode* node, VXObjectBase* description, int32_t depth) {
        // This also ends a description that contains itself, which would otherwise recurse without
        // end.
        if (depth > kMaxFlexDepth) RaiseErrorF("flexpanel tree deeper than %d levels", kMaxFlexDepth);
        const DescriptionAtoms& atoms = Atoms();
        PropertyKeyIterator keys;
        keys.Init(description, kListAllKeys, kStringKeys);
        twval key;
        while (keys.Next(&key)) {
            const uint32_t atom = ValueToAtom(key);
            const char* text = AtomName(atom);
            if (text[0] == '[' && text[1] == '[') continue;  // internal names
            const twval value = description->OpGet(atom);
            if (atom == atoms.nodes) {
                ApplyChildren(node, value, depth);
            } else if (atom == atoms.name) {
                // A name that is not a string is ignored and does not count as an unknown key.
                if (ValueIsString(value)) node->SetName(value);
            } else if (atom == atoms.data) {
                // Anything but an object clears the data.
                node->SetData(ValueToObjectOrNull(value) ? value : kUndefined);
            } else if (!ApplyStyleKey(node->layout, atom, value)) {
                failed = true;
                // Each unknown key replaces the message, so the error names the last one met.
                message = std::string("unknown flexpanel style key ") + text;
            }
        }
    }

private:
    void ApplyChildren(FlexPanelNode* node, twval value, int32_t depth) {
        VXArray* array = ValueAs<VXArray>(value);
        // A nodes value that is not an array adds no children and raises nothing.
        if (!array) return;
        // Counts inserted children, not array elements: for [a, 5, b] the 5 is skipped, a goes to
        // position 0 and b to 1, where using i would ask for position 2 with one child present.
        uint32_t position = 0;
        for (uint64_t i = 0; i < array->Length(); i++) {
            VXObjectBase* element = ValueToObjectOrNull(array->Get(i));
            if (!element) continue;
            // The element's own depth is checked before its node is made.
            if (depth + 1 > kMaxFlexDepth) RaiseErrorF("flexpanel tree deeper than %d levels", kMaxFlexDepth);
            auto* child = new FlexPanelNode();
            YGNodeInsertChild(node->layout, child->layout, position++);
            Apply(child, element, depth + 1);
        }
    }
};

}  // namespace

// Registers the node in the table as it is made, so it has a handle from the start. Until SetName
// runs, its name key is the atom of the number -1.
FlexPanelNode::FlexPanelNode() : nameKey(InternAtomFromValue(-1)) {
    layout = YGNodeNew();
    // The way back from a Yoga node to its panel node; FlexNodeOf and every tree walk that returns
    // handles depend on it.
    YGNodeSetContext(layout, this);
    // Sizes and the flex basis start undefined (read back as such), which lays out as auto.
    YGNodeStyleSetWidth(layout, YGUndefined);
    YGNodeStyleSetHeight(layout, YGUndefined);
    YGNodeStyleSetFlexBasis(layout, YGUndefined);
    std::vector<FlexPanelNode*>& table = NodeTable();
    // Taken before the push, so the id is the index of the node's own slot: the first node gets 0.
    id = static_cast<int32_t>(table.size());
    table.push_back(this);
}

// Empties the slot and drops the roots but leaves the layout alone; whoever deletes a node frees
// its layout first.
FlexPanelNode::~FlexPanelNode() {
    if (id >= 0) NodeTable()[static_cast<size_t>(id)] = nullptr;
    ReleaseRootedValue(&data);
    ReleaseRootedValue(&name);
}

void FlexPanelNode::SetName(twval value) {
    // The holder is released before it is rooted again for the new value.
    ReleaseRootedValue(&name);
    RootValue(&name, value);
    // Must change together with name, since FlexGetChild compares only this atom. The value has to
    // be a string; the description reader checks that before calling.
    nameKey = InternAtom(ValueCString(value));
}

void FlexPanelNode::SetData(twval value) {
    ReleaseRootedValue(&data);
    // Undefined leaves the holder unrooted, which is how data is cleared.
    if (value != kUndefined) RootValue(&data, value);
}

twval FlexNodeHandle(const FlexPanelNode* node) {
    // Packs tag, type id and slot index; node 5 has 5 in the low 32 bits, the part
    // FlexNodeFromValue reads back.
    return twval{(kTagHandle << 48) | (static_cast<uint64_t>(FlexPanelNode::StaticTypeId() & 0xff) << 32) |
                 static_cast<uint32_t>(node->id)};
}

FlexPanelNode* FlexNodeFromValue(twval value) {
    if (!IsFlexHandle(value)) return nullptr;
    const uint32_t index = static_cast<uint32_t>(value.bits);
    const std::vector<FlexPanelNode*>& table = NodeTable();
    // Null covers both an emptied slot and an index that was never given out; FlexDeleteNode tells
    // the two apart by the table size.
    return index < table.size() ? table[index] : nullptr;
}

FlexPanelNode* FlexNodeArg(twval value, const char* message) {
    FlexPanelNode* node = FlexNodeFromValue(value);
    if (!node) RaiseScriptError(kTypeError, message);
    return node;
}

FlexPanelNode* FlexNodeOf(YGNode* layout) { return layout ? static_cast<FlexPanelNode*>(YGNodeGetContext(layout)) : nullptr; }

// Counts slots, emptied ones included, so deleting nodes does not lower it.
size_t FlexNodeTableSize() { return NodeTable().size(); }

twval FlexCreateNode(twval description) {
    Atoms();
    FlexStyleAtoms();
    // Without a description the node keeps the constructor's defaults.
    if (description == kUndefined || description == kUnset) return FlexNodeHandle(new FlexPanelNode());
    // The description is checked before the node is made, so a refused one leaves nothing behind.
    twval value = description;
    if (ValueIsString(description)) {
        PlainJsonConverter converter;
        value = ParseJsonText(ValueToStringLeaf(description), converter);
        // JSON text must hold an object at the top; an array or a bare number is refused.
        if (!ValueToObjectOrNull(value) || ValueAs<VXArray>(value)) RaiseError("Not a valid JSON object");
    }
    VXObjectBase* object = ValueToObjectOrNull(value);
    if (!object) RaiseError("Invalid flexpanel node data");
    // An object parsed from text has no other owner, so it stays rooted while the reader allocates
    // and reads from it.
    RootedValue keep(value);
    auto* node = new FlexPanelNode();
    DescriptionReader reader;
    reader.Apply(node, object, 1);
    if (reader.failed) RaiseError(reader.message.c_str());
    return FlexNodeHandle(node);
}

void FlexDeleteNode(twval value, bool recursive) {
    if (!IsFlexHandle(value)) RaiseScriptError(kTypeError, "invalid flexpanel node");
    FlexPanelNode* node = FlexNodeFromValue(value);
    if (!node) {
        // With three slots, a handle to emptied slot 1 was deleted earlier, while index 7 never
        // named a node.
        if (static_cast<uint32_t>(value.bits) < NodeTable().size()) RaiseError("Flexpanel node has already been deleted");
        RaiseScriptError(kTypeError, "invalid flexpanel node");
    }
    if (!recursive) {
        // Yoga unlinks the node from its parent and children when freeing it, so the children live
        // on as roots with valid handles.
        YGNodeFree(node->layout);
        delete node;
        return;
    }
    // The descendants go with their layout nodes, so their handles name empty slots afterwards.
    std::vector<FlexPanelNode*> subtree;
    std::vector<YGNodeRef> stack{node->layout};
    while (!stack.empty()) {
        YGNodeRef n = stack.back();
        stack.pop_back();
        // The panel nodes are gathered before anything is freed, because both the child links and
        // the way back to them are stored in the layouts.
        subtree.push_back(FlexNodeOf(n));
        const uint32_t count = YGNodeGetChildCount(n);
        for (uint32_t i = 0; i < count; i++) stack.push_back(YGNodeGetChild(n, i));
    }
    YGNodeFreeRecursive(node->layout);
    for (FlexPanelNode* n : subtree) delete n;
}

void FlexInsertChild(twval nodeValue, twval childValue, int32_t index) {
    FlexPanelNode* node = FlexNodeArg(nodeValue);
    FlexPanelNode* child = FlexNodeArg(childValue, "invalid flexpanel child node");
    // Only a root can be inserted; a child has to be removed from its old parent first.
    if (YGNodeGetParent(child->layout))
        RaiseError("cannot insert child that is already added to another flexpanel node");
    const int32_t count = static_cast<int32_t>(YGNodeGetChildCount(node->layout));
    // An index equal to the count is allowed and appends.
    if (index < 0 || index > count)
        RaiseErrorF("cannot insert child at index %d, only %d children in this node", index, count);
    // The child is a root: the target lies in its subtree exactly when the child is its root.
    for (YGNodeRef n = node->layout; n; n = YGNodeGetParent(n))
        if (n == child->layout) RaiseError("cannot insert a flexpanel node into its own subtree");
    // The deepest level after the insert is the target's depth plus the child's height: a target
    // at depth 2 taking a subtree of 3 levels reaches level 5.
    if (DepthOf(node->layout) + HeightOf(child->layout, kMaxFlexDepth) > kMaxFlexDepth)
        RaiseErrorF("flexpanel tree deeper than %d levels", kMaxFlexDepth);
    YGNodeInsertChild(node->layout, child->layout, static_cast<uint32_t>(index));
}

void FlexRemoveChild(twval nodeValue, twval childValue) {
    FlexPanelNode* node = FlexNodeArg(nodeValue);
    FlexPanelNode* child = FlexNodeArg(childValue, "invalid flexpanel child node");
    // A node that is not a direct child is left where it is, without an error. A removed one
    // becomes a root and keeps its own subtree and handle.
    if (YGNodeGetParent(child->layout) == node->layout) YGNodeRemoveChild(node->layout, child->layout);
}

// The children are only detached: their panel nodes and handles stay valid, each as the root of
// its own tree.
void FlexRemoveAllChildren(FlexPanelNode* node) { YGNodeRemoveAllChildren(node->layout); }

int32_t FlexChildCount(FlexPanelNode* node) { return static_cast<int32_t>(YGNodeGetChildCount(node->layout)); }

// A string key always searches by name, whatever byName says. A number is an index among the
// direct children, or with byName a name to search for in the whole subtree. When several nodes
// share a name, the first in pre-order wins.
twval FlexGetChild(FlexPanelNode* node, twval key, bool byName) {
    uint32_t atom;
    if (ValueIsString(key)) {
        atom = InternAtom(ValueCString(key));
    } else {
        const int32_t index = ArgToInt32(key);
        if (!byName) {
            if (index < 0 || static_cast<uint32_t>(index) >= YGNodeGetChildCount(node->layout)) return kUndefined;
            return FlexNodeHandle(FlexNodeOf(YGNodeGetChild(node->layout, static_cast<uint32_t>(index))));
        }
        atom = InternAtomFromValue(index);
    }
    // Pre-order, the node itself first.
    std::vector<YGNodeRef> stack{node->layout};
    while (!stack.empty()) {
        YGNodeRef n = stack.back();
        stack.pop_back();
        FlexPanelNode* found = FlexNodeOf(n);
        if (found->nameKey == atom) return FlexNodeHandle(found);
        // Pushed last to first so that the first child is popped next: for children A and B, all
        // of A's subtree is searched before B.
        for (uint32_t i = YGNodeGetChildCount(n); i > 0; i--) stack.push_back(YGNodeGetChild(n, i - 1));
    }
    return kUndefined;
}

twval FlexGetParent(FlexPanelNode* node) {
    YGNodeRef parent = YGNodeGetParent(node->layout);
    // A root has no parent and gives undefined.
    return parent ? FlexNodeHandle(FlexNodeOf(parent)) : kUndefined;
}

// Builds an object with the same name, data and nodes keys that a description uses, calling itself
// for each child. The depth limit kept by the reader and by FlexInsertChild also bounds this
// recursion.
VXObjectBase* FlexNodeStruct(FlexPanelNode* node) {
    VXObjectBase* out = NewEmptyObject();
    if (node->name != kUndefined) out->PutPropertyByName("name", node->name, kAttrDefault);
    if (node->data != kUndefined) out->PutPropertyByName("data", node->data, kAttrDefault);
    WriteStyle(node->layout, out);
    const uint32_t count = YGNodeGetChildCount(node->layout);
    // A node without children gets no nodes key at all, rather than an empty array.
    if (count > 0) {
        std::vector<twval> children;
        children.reserve(count);
        for (uint32_t i = 0; i < count; i++)
            children.push_back(BoxObject(FlexNodeStruct(FlexNodeOf(YGNodeGetChild(node->layout, i)))));
        out->PutPropertyByName("nodes", BoxObject(NewArrayFromValues(children, kArrayFillUndefined)->GetWrapper()),
                               kAttrDefault);
    }
    return out;
}

}  // namespace tw
