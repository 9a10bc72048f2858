// Flex panels through their built-ins: the node table and trees, descriptions and their structs,
// styles, and layouts compared with yoga-layout 3's (expected.json, made by tools/yoga-oracle).
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ScriptCalls.h"
#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"
#include "ui/FlexPanel.h"

using namespace tw;
using namespace tw::test;

namespace {

// Drives the flex panel built-ins by their script names, with values boxed as a script would pass
// them, and checks results, raised errors and the node table. Create turns JSON text into a tree,
// StructText flattens what a node is written back as, and RaisedFrom turns a failing call into
// text that is compared whole. The nodes sit in one table that outlives each test, and a deleted
// slot is not handed out again. Slot numbers are therefore taken relative to the table's size or
// to another node, never as fixed values.
twval Call(const char* name, std::vector<twval> args) { return CallGlobal(name, std::move(args)); }
twval Create(const char* json) { return Call("flexpanel_create_node", {Str(json)}); }

// What a call raised, as "<kind>:<message>".
std::string RaisedFrom(const char* name, std::vector<twval> args) {
    // The recorder has to be in place before the call and stay alive until its errors have been
    // turned into text.
    RecordErrors record;
    return Raised(name, std::move(args));
}

// Reads one member of a struct that a built-in returned. The value must hold an object, since the
// pointer is used without a check.
twval Prop(twval object, const char* key) {
    return ValueToObjectOrNull(object)->GetPropertyByName(key);
}
// Built-ins may hand back a number as an int32 or as a double; going through here lets a test
// compare either. Pass nothing but numbers: whatever is not an int32 is read as a double.
double Num(twval v) { return ValueIsInt32(v) ? ValueInt32(v) : ValueDouble(v); }

// The handle of table slot `index`, whatever it holds.
twval HandleOfSlot(uint32_t index) {
    // The handle is put together by hand because a create call that raised gives the test no
    // handle. The tag 0x7ffc fills the top 16 bits, the low byte of the type id starts at bit 32,
    // and the low 32 bits are the slot, so slot 5 has the low word 5.
    return twval{(uint64_t{0x7ffc} << 48) | (static_cast<uint64_t>(FlexPanelNode::StaticTypeId() & 0xff) << 32) | index};
}

std::string ReadFile(const std::string& path) {
    // A file that can't be opened gives an empty string. That does not parse as JSON, so the type
    // checks in the layout test stop it there.
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The struct's keys in order, with their values as text.
std::string StructText(twval node) {
    // Reads the node through the same built-in a script uses and leaves the node alive; the caller
    // still has to delete it.
    const twval s = Call("flexpanel_node_get_struct", {node});
    std::string out;
    VXObjectBase* o = ValueToObjectOrNull(s);
    // Keys come in the object's own order, so the expected texts in the tests also fix the order
    // in which a struct is written.
    for (uint32_t atom : o->OwnAtoms()) {
        const twval v = o->GetPropertyByAtom(atom);
        out += AtomName(atom);
        out += "=";
        // Text and numbers are written out, anything else becomes <value>. Two structs that differ
        // only inside a nested array or object therefore give the same text.
        if (ValueIsString(v))
            out += TextOf(v);
        else if (ValueIsDouble(v) || ValueIsInt32(v))
            out += fmt::format("{}", Num(v));
        else
            out += "<value>";
        out += ";";
    }
    return out;
}

// Each fixture is built from its JSON, laid out, walked in the oracle's order and compared box by
// box. The tolerance of 0.01 absorbs rounding differences between the two layouts.
TEST(FlexPanelLayout, FixturesMatchTheOracleWithinAHundredthOfAPixel) {
    rapidjson::Document fixtures;
    rapidjson::Document expected;
    fixtures.Parse(ReadFile(FLEX_FIXTURES "/fixtures.json").c_str());
    expected.Parse(ReadFile(FLEX_FIXTURES "/expected.json").c_str());
    ASSERT_TRUE(fixtures.IsArray());
    ASSERT_TRUE(expected.IsObject());
    int checked = 0;
    for (const auto& fixture : fixtures.GetArray()) {
        const std::string name = fixture["name"].GetString();
        // The tree is written back to text because the built-in takes its description as a JSON
        // string, not as a parsed value.
        rapidjson::StringBuffer text;
        rapidjson::Writer<rapidjson::StringBuffer> writer(text);
        fixture["tree"].Accept(writer);
        const twval root = Create(text.GetString());
        // A fixture without a width or height passes NaN, Yoga's undefined size, so the root is
        // then sized by its own styles and content.
        const double width = fixture.HasMember("width") ? fixture["width"].GetDouble() : NAN;
        const double height = fixture.HasMember("height") ? fixture["height"].GetDouble() : NAN;
        // Without a direction the fixture is laid out left to right, which is 1 in Yoga's
        // numbering.
        const int32_t direction = fixture.HasMember("direction") ? fixture["direction"].GetInt() : 1;
        Call("flexpanel_calculate_layout", {root, BoxDouble(width), BoxDouble(height), BoxInt32(direction)});

        std::vector<twval> order;  // pre-order, as the oracle lists the boxes
        // An explicit stack replaces recursion. Children are pushed last to first so that child 0
        // is popped next: for a root with children A and B, where A holds C, the order becomes
        // root, A, C, B.
        std::vector<twval> stack{root};
        while (!stack.empty()) {
            const twval n = stack.back();
            stack.pop_back();
            order.push_back(n);
            const int32_t count = ValueInt32(Call("flexpanel_node_get_num_children", {n}));
            for (int32_t i = count - 1; i >= 0; i--) stack.push_back(Call("flexpanel_node_get_child", {n, BoxInt32(i)}));
        }
        const auto& boxes = expected[name.c_str()];
        // The sizes must agree before the loop below, which uses one index for both lists.
        ASSERT_EQ(order.size(), boxes.Size()) << name;
        for (size_t i = 0; i < order.size(); i++) {
            // kTrue asks for positions relative to the parent.
            const twval box = Call("flexpanel_node_layout_get_position", {order[i], kTrue});
            // The order of these keys is the order of the four numbers in each expected box.
            const char* keys[] = {"left", "top", "width", "height"};
            for (int k = 0; k < 4; k++)
                EXPECT_NEAR(Num(Prop(box, keys[k])), boxes[static_cast<rapidjson::SizeType>(i)][k].GetDouble(), 0.01)
                    << name << " node " << i << " " << keys[k];
        }
        Call("flexpanel_delete_node", {root, kTrue});
        checked++;
    }
    // An entry in the expected file that no fixture uses would otherwise go unnoticed.
    EXPECT_EQ(checked, static_cast<int>(expected.MemberCount()));
}

// Covers creation without a description, how slots are numbered, and what a handle answers once
// its node is gone.
TEST(FlexPanelNodes, EmptyNodesAndTheTable) {
    // kUnset stands for calling with no argument at all, kUndefined for passing undefined; both
    // must give the same empty node.
    for (twval arg : {kUnset, kUndefined}) {
        const twval node = arg == kUnset ? Call("flexpanel_create_node", {}) : Call("flexpanel_create_node", {arg});
        EXPECT_EQ(StructText(node), "");
        EXPECT_EQ(Call("flexpanel_node_get_name", {node}), kUndefined);
        EXPECT_EQ(Call("flexpanel_node_get_data", {node}), kUndefined);
        Call("flexpanel_delete_node", {node});
    }
    const twval a = Call("flexpanel_create_node", {});
    const twval b = Call("flexpanel_create_node", {});
    // The low 32 bits of a handle are its slot, and two creations in a row take neighbouring
    // slots.
    EXPECT_EQ(static_cast<uint32_t>(b.bits), static_cast<uint32_t>(a.bits) + 1);
    // Deleting a must not free its slot for reuse: with a in slot n and b in n + 1, c goes to n +
    // 2. Otherwise the old handle a would silently name the new node.
    Call("flexpanel_delete_node", {a});
    const twval c = Call("flexpanel_create_node", {});
    EXPECT_EQ(static_cast<uint32_t>(c.bits), static_cast<uint32_t>(b.bits) + 1);
    // A stale handle is refused by ordinary calls as an invalid node, while deleting it again has
    // its own message. A plain number was never a handle, so even delete calls it invalid.
    EXPECT_EQ(RaisedFrom("flexpanel_node_get_num_children", {a}), "5:invalid flexpanel node");
    EXPECT_EQ(RaisedFrom("flexpanel_delete_node", {a}), "0:Flexpanel node has already been deleted");
    EXPECT_EQ(RaisedFrom("flexpanel_delete_node", {BoxInt32(3)}), "5:invalid flexpanel node");
    Call("flexpanel_delete_node", {b});
    Call("flexpanel_delete_node", {c});
}

// Looks children up by index, name and hash, then tries the insertions and removals that must
// raise, then the ones that must work.
TEST(FlexPanelNodes, TreeOperationsAndTheirErrors) {
    // The 7 is not an object and is skipped without taking an index, so "a" is child 0 and "b" is
    // child 1.
    const twval parent = Create(R"({"name":"p","nodes":[7,{"name":"a"},{"name":"b"}]})");
    const twval a = Call("flexpanel_node_get_child", {parent, BoxInt32(0)});
    EXPECT_EQ(TextOf(Call("flexpanel_node_get_name", {a})), "a");
    EXPECT_EQ(TextOf(Call("flexpanel_node_get_name", {Call("flexpanel_node_get_child", {parent, BoxInt32(1)})})), "b");
    // A lookup by name starts at the node itself, which is why "p" finds the parent and not one of
    // its children.
    EXPECT_EQ(Call("flexpanel_node_get_child", {parent, Str("p")}), parent);
    EXPECT_EQ(Call("flexpanel_node_get_child", {parent, Str("b")}), Call("flexpanel_node_get_child", {parent, BoxInt32(1)}));
    // An index or name that finds nothing gives undefined and raises no error.
    EXPECT_EQ(Call("flexpanel_node_get_child", {a, BoxInt32(0)}), kUndefined);
    EXPECT_EQ(Call("flexpanel_node_get_child", {parent, Str("zz")}), kUndefined);
    EXPECT_EQ(Call("flexpanel_node_get_parent", {a}), parent);
    EXPECT_EQ(Call("flexpanel_node_get_parent", {parent}), kUndefined);

    const twval loose = Call("flexpanel_create_node", {});
    // A name made of digits hashes to its number, so "42" is found by hash 42. As with names, the
    // search includes the node it starts from.
    Call("flexpanel_node_set_name", {loose, Str("42")});
    EXPECT_EQ(Call("flexpanel_node_get_child_hash", {loose, BoxInt32(42)}), loose);
    struct Case {
        const char* name;
        std::vector<twval> args;
        const char* raised;
    };
    // The parent has two children throughout, because a refused call changes nothing. Index 3 is
    // past the end, while 2 would append. The two subtree cases insert the parent, which has no
    // parent of its own, so the check for an already added child can't be what stops them. The
    // text "7" is valid JSON but no object, and the number 7 is no description at all, hence the
    // two different messages.
    const std::vector<Case> cases = {
        {"flexpanel_node_insert_child", {parent, loose, BoxInt32(3)}, "0:cannot insert child at index 3, only 2 children in this node"},
        {"flexpanel_node_insert_child", {parent, loose, BoxInt32(-1)}, "0:cannot insert child at index -1, only 2 children in this node"},
        {"flexpanel_node_insert_child", {parent, a, BoxInt32(0)}, "0:cannot insert child that is already added to another flexpanel node"},
        {"flexpanel_node_insert_child", {parent, BoxInt32(1), BoxInt32(0)}, "5:invalid flexpanel child node"},
        {"flexpanel_node_insert_child", {a, parent, BoxInt32(0)}, "0:cannot insert a flexpanel node into its own subtree"},
        {"flexpanel_node_insert_child", {parent, parent, BoxInt32(0)}, "0:cannot insert a flexpanel node into its own subtree"},
        {"flexpanel_node_remove_child", {parent, Str("x")}, "5:invalid flexpanel child node"},
        {"flexpanel_node_get_struct", {kUndefined}, "5:invalid flexpanel node"},
        {"flexpanel_create_node", {Str("[1,2]")}, "0:Not a valid JSON object"},
        {"flexpanel_create_node", {Str("{\"a\":")}, "0:Not a valid JSON object"},
        {"flexpanel_create_node", {Str("7")}, "0:Not a valid JSON object"},
        {"flexpanel_create_node", {BoxDouble(7)}, "0:Invalid flexpanel node data"},
    };
    for (const Case& c : cases) EXPECT_EQ(RaisedFrom(c.name, c.args), c.raised) << c.name;

    Call("flexpanel_node_insert_child", {parent, loose, BoxInt32(2)});  // at the count: appended
    EXPECT_EQ(Call("flexpanel_node_get_child", {parent, BoxInt32(2)}), loose);
    // Removing takes the child's handle, and the child lives on as a root.
    Call("flexpanel_node_remove_child", {parent, loose});
    EXPECT_EQ(Call("flexpanel_node_get_parent", {loose}), kUndefined);
    Call("flexpanel_node_remove_child", {parent, loose});  // not a child: nothing happens

    // Without recursion the children stay, as roots.
    Call("flexpanel_delete_node", {parent});
    EXPECT_EQ(Call("flexpanel_node_get_parent", {a}), kUndefined);
    EXPECT_EQ(TextOf(Call("flexpanel_node_get_name", {a})), "a");
    Call("flexpanel_delete_node", {a});
    Call("flexpanel_delete_node", {loose});
}

// Children released this way lose their parent link, can't be found from the old parent, and
// outlive its recursive delete.
TEST(FlexPanelNodes, RemovingAllChildrenMakesThemRoots) {
    const twval parent = Create(R"({"nodes":[{},{"name":"n"}]})");
    const twval unnamed = Call("flexpanel_node_get_child", {parent, BoxInt32(0)});
    const twval named = Call("flexpanel_node_get_child", {parent, BoxInt32(1)});
    // A node never named answers to -1.
    EXPECT_EQ(Call("flexpanel_node_get_child_hash", {unnamed, BoxInt32(-1)}), unnamed);
    Call("flexpanel_node_remove_all_children", {parent});
    EXPECT_EQ(ValueInt32(Call("flexpanel_node_get_num_children", {parent})), 0);
    EXPECT_EQ(Call("flexpanel_node_get_parent", {unnamed}), kUndefined);
    // The name search goes down from the parent, so a child that has been released is out of its
    // reach.
    EXPECT_EQ(Call("flexpanel_node_get_child", {parent, Str("n")}), kUndefined);
    // Recursion is asked for on purpose: the parent has no children left, so the delete must stop
    // at the parent itself.
    Call("flexpanel_delete_node", {parent, kTrue});
    EXPECT_EQ(ValueInt32(Call("flexpanel_node_get_num_children", {unnamed})), 0);  // not deleted with it
    Call("flexpanel_delete_node", {unnamed});
    Call("flexpanel_delete_node", {named});
}

TEST(FlexPanelNodes, DataIsTheVeryObjectStored) {
    const twval node = Call("flexpanel_create_node", {});
    VXObjectBase* data = NewEmptyObject();
    Call("flexpanel_node_set_data", {node, BoxObject(data)});
    // Written after the store: had set_data taken a copy, the object read back would have no hp.
    data->SetNumberPropertyByName("hp", 5);
    EXPECT_EQ(Num(Prop(Call("flexpanel_node_get_data", {node}), "hp")), 5);
    Call("flexpanel_delete_node", {node});
}

// The error for an unknown key is raised at the end, not where the key is met, and the nodes
// already made are not rolled back.
TEST(FlexPanelNodes, AnUnknownKeyFailsAfterTheWholeDescriptionWasApplied) {
    // The table only grows, so its size before the call is the slot the first new node will take.
    const uint32_t first = static_cast<uint32_t>(FlexNodeTableSize());
    // The unknown key sits between width and height, and "late" comes after the whole branch that
    // holds it. Reading back 5, 6 and 2 shows that both the rest of that node and the later
    // sibling were applied.
    EXPECT_EQ(RaisedFrom("flexpanel_create_node",
                         {Str(R"({"name":"r","nodes":[{"nodes":[{"width":5,"foo":1,"height":6}]},{"name":"late","flexGrow":2}]})")}),
              "0:unknown flexpanel style key foo");
    // The nodes stay in the table, in creation order: r, its child, the grandchild, late.
    const twval grandchild = HandleOfSlot(first + 2);
    EXPECT_EQ(Num(Prop(Call("flexpanel_node_style_get_width", {grandchild}), "value")), 5);
    EXPECT_EQ(Num(Prop(Call("flexpanel_node_style_get_height", {grandchild}), "value")), 6);
    EXPECT_EQ(Num(Call("flexpanel_node_style_get_flex_grow", {HandleOfSlot(first + 3)})), 2);
    // All four nodes hang below slot first, so one recursive delete removes what the failed call
    // left behind.
    Call("flexpanel_delete_node", {HandleOfSlot(first), kTrue});
}

// Style keys as a description gives them, and the struct they are written back as.
TEST(FlexPanelStyles, DescriptionKeysAndTheirStructs) {
    struct Case {
        const char* description;
        const char* written;
    };
    // An empty text means that the value left the node at its defaults, or that it is a default
    // and so isn't written. Sizes are read leniently: "automatic" counts as auto, "wide" becomes 0
    // and "%" becomes 0%, while minWidth has no auto and falls to 0. Enumeration names must match
    // exactly, so "WRAP" does nothing. Some keys come back under another name, such as position as
    // positionType and rowGap as gapRow, and marginInline as its two sides. The struct has its own
    // key order: left precedes border although it was given second.
    const std::vector<Case> cases = {
        {R"({"width":"50%"})", "width=50%;"},
        {R"({"width":"50"})", "width=50;"},
        {R"({"width":50})", "width=50;"},
        {R"({"width":"auto"})", "width=auto;"},
        {R"({"width":"automatic"})", "width=auto;"},
        {R"({"width":"wide"})", "width=0;"},
        {R"({"width":"%"})", "width=0%;"},
        {R"({"minWidth":"auto"})", "minWidth=0;"},
        {R"({"alignItems":"initial"})", ""},
        {R"({"alignContent":"stretch"})", "alignContent=stretch;"},
        {R"({"flexWrap":1})", ""},
        {R"({"flexWrap":"wrap"})", "flexWrap=wrap;"},
        {R"({"flexWrap":"WRAP"})", ""},
        {R"({"position":"absolute"})", "positionType=absolute;"},
        {R"({"position":5})", ""},
        {R"({"positionType":"static"})", "positionType=static;"},
        {R"({"marginInline":8})", "marginLeft=8;marginRight=8;"},
        {R"({"margin":"12.5%"})", "margin=12.500000%;"},
        {R"({"marginTop":"50%"})", "marginTop=50%;"},
        {R"({"flexBasis":"auto"})", "flexBasis=auto;"},
        {R"({"gap":4,"rowGap":2})", "gapRow=2;gap=4;"},
        {R"({"borderWidth":3,"left":"10%"})", "left=10%;border=3;"},
        {R"({"alignSelf":"baseline"})", ""},
        {R"({"flexGrow":true,"direction":"rtl","display":"none"})", "display=none;flexGrow=1;direction=rtl;"},
        {R"({"justifyContent":"space-evenly","flexDirection":"row-reverse"})", "flexDirection=row-reverse;justifyContent=space-evenly;"},
    };
    for (const Case& c : cases) {
        // A new node for each case, so that no style from an earlier one shows up in the struct.
        const twval node = Create(c.description);
        EXPECT_EQ(StructText(node), c.written) << c.description;
        Call("flexpanel_delete_node", {node});
    }
    // The struct describes the same tree again.
    const twval tree = Create(R"({"name":"t","padding":"5%","nodes":[{"name":"c","height":10,"flexShrink":1}]})");
    // A create call takes a struct as well as JSON text, which lets a tree be copied through its
    // own struct.
    const twval again = Call("flexpanel_create_node", {Call("flexpanel_node_get_struct", {tree})});
    // This compares the roots only, since nested values appear as <value>; the next check looks
    // into the child.
    EXPECT_EQ(StructText(again), StructText(tree));
    EXPECT_EQ(StructText(Call("flexpanel_node_get_child", {again, Str("c")})), "name=c;flexShrink=1;height=10;");
    Call("flexpanel_delete_node", {tree, kTrue});
    Call("flexpanel_delete_node", {again, kTrue});
}

// Goes through the numeric setters and getters, including values they must turn away, then checks
// positions relative to the parent and to the root.
TEST(FlexPanelStyles, SettersGettersAndLayoutPositions) {
    const twval node = Call("flexpanel_create_node", {});
    const twval width = Call("flexpanel_node_style_get_width", {node});
    // A width never set reads as NaN with unit 0, Yoga's undefined.
    EXPECT_TRUE(std::isnan(Num(Prop(width, "value"))));
    EXPECT_EQ(Num(Prop(width, "unit")), 0);
    // Unit 3 is Yoga's auto. The flex basis keeps it and the width setter does not, so after the
    // same call the width still reads unit 0.
    Call("flexpanel_node_style_set_flex_basis", {node, BoxInt32(0), BoxDouble(10)});
    EXPECT_EQ(Num(Prop(Call("flexpanel_node_style_get_flex_basis", {node}), "unit")), 3);
    Call("flexpanel_node_style_set_width", {node, BoxInt32(3), BoxDouble(10)});
    EXPECT_EQ(Num(Prop(Call("flexpanel_node_style_get_width", {node}), "unit")), 0);
    // Unit 2 is Yoga's percent, which the width does take.
    Call("flexpanel_node_style_set_width", {node, BoxInt32(2), BoxDouble(30)});
    EXPECT_EQ(Num(Prop(Call("flexpanel_node_style_get_width", {node}), "unit")), 2);
    // Numbers no table names, and edges and gutters out of range, change nothing.
    Call("flexpanel_node_style_set_align_items", {node, BoxInt32(99)});
    Call("flexpanel_node_style_set_flex_direction", {node, BoxInt32(-1)});
    Call("flexpanel_node_style_set_margin", {node, BoxInt32(40), BoxDouble(3)});
    Call("flexpanel_node_style_set_gap", {node, BoxInt32(7), BoxDouble(3)});
    // 4 and 0 are what a new node holds, Yoga's stretch and column, so the rejected numbers left
    // no trace.
    EXPECT_EQ(Num(Call("flexpanel_node_style_get_align_items", {node})), 4);
    EXPECT_EQ(Num(Call("flexpanel_node_style_get_flex_direction", {node})), 0);
    // Reading an edge or gutter out of range raises nothing: the edge gives unit 0 and the gutter
    // gives NaN.
    EXPECT_EQ(Num(Prop(Call("flexpanel_node_style_get_margin", {node, BoxInt32(40)}), "unit")), 0);
    EXPECT_TRUE(std::isnan(Num(Call("flexpanel_node_style_get_gap", {node, BoxInt32(7)}))));
    // Zero is a real value here, Yoga's static, and must be stored, not taken for a missing
    // argument.
    Call("flexpanel_node_style_set_position_type", {node, BoxInt32(0)});
    EXPECT_EQ(Num(Call("flexpanel_node_style_get_position_type", {node})), 0);
    Call("flexpanel_node_style_set_gap", {node, BoxInt32(1), BoxDouble(6)});
    EXPECT_EQ(Num(Call("flexpanel_node_style_get_gap", {node, BoxInt32(1)})), 6);
    Call("flexpanel_delete_node", {node});

    // Both nested nodes are placed absolutely, so their offsets alone decide the result: 100 + 10
    // = 110 from the left and 50 + 20 = 70 from the top.
    const twval root = Create(
        R"({"width":400,"height":300,"nodes":[{"positionType":"absolute","left":100,"top":50,"width":100,"height":100,)"
        R"("nodes":[{"positionType":"absolute","left":10,"top":20,"width":5,"height":5}]}]})");
    // No size is given from outside, so the root's own 400 by 300 applies.
    Call("flexpanel_calculate_layout", {root, BoxDouble(NAN), BoxDouble(NAN), BoxInt32(1)});
    const twval child = Call("flexpanel_node_get_child", {Call("flexpanel_node_get_child", {root, BoxInt32(0)}), BoxInt32(0)});
    const twval absolute = Call("flexpanel_node_layout_get_position", {child, kFalse});
    EXPECT_EQ(Num(Prop(absolute, "left")), 110);
    EXPECT_EQ(Num(Prop(absolute, "top")), 70);
    // Leaving out the last argument must mean the same as kTrue, relative to the parent.
    for (twval box : {Call("flexpanel_node_layout_get_position", {child, kTrue}), Call("flexpanel_node_layout_get_position", {child})}) {
        EXPECT_EQ(Num(Prop(box, "left")), 10);
        EXPECT_EQ(Num(Prop(box, "top")), 20);
        EXPECT_EQ(Prop(box, "hadOverflow"), kFalse);
        EXPECT_EQ(Num(Prop(box, "direction")), 1);
    }
    Call("flexpanel_delete_node", {root, kTrue});
}

// Pushes the table past 65536 slots to show that a handle's slot is not cut to 16 bits anywhere on
// its way.
TEST(FlexPanelFaults, HandlesUseAllThirtyTwoBits) {
    const twval first = Call("flexpanel_create_node", {});
    Call("flexpanel_node_set_name", {first, Str("first")});
    // Each round uses up one slot for good. With first in slot 10, the loop ends at size 65547,
    // and its last round made and deleted slot 65546, whose low 16 bits are also 10. With a
    // shortened slot number that delete would have hit first. The node made next, late, gets slot
    // 65547.
    while (FlexNodeTableSize() <= 65536 + static_cast<uint32_t>(first.bits))
        Call("flexpanel_delete_node", {Call("flexpanel_create_node", {})});
    const twval late = Call("flexpanel_create_node", {});
    ASSERT_GT(static_cast<uint32_t>(late.bits), 65535u);
    // A new node must not show a name that belongs to another slot.
    EXPECT_EQ(Call("flexpanel_node_get_name", {late}), kUndefined);
    Call("flexpanel_node_set_name", {late, Str("late")});
    EXPECT_EQ(TextOf(Call("flexpanel_node_get_name", {first})), "first");
    EXPECT_EQ(TextOf(Call("flexpanel_node_get_name", {late})), "late");
    Call("flexpanel_delete_node", {first});
    Call("flexpanel_delete_node", {late});
}

TEST(FlexPanelFaults, ARecursiveDeleteDeletesTheDescendantsToo) {
    const twval root = Create(R"({"nodes":[{"name":"a","nodes":[{"name":"b"}]}]})");
    const twval a = Call("flexpanel_node_get_child", {root, Str("a")});
    // The search by name goes through the whole subtree, so it finds b, a grandchild of the root.
    const twval b = Call("flexpanel_node_get_child", {root, Str("b")});
    Call("flexpanel_delete_node", {root, kTrue});
    // Both handles were taken before the delete; afterwards each must answer as deleted, not just
    // as detached from its parent.
    for (twval gone : {a, b}) {
        EXPECT_EQ(RaisedFrom("flexpanel_delete_node", {gone}), "0:Flexpanel node has already been deleted");
        EXPECT_EQ(RaisedFrom("flexpanel_node_get_parent", {gone}), "5:invalid flexpanel node");
    }
}

// A chain of nested descriptions, `levels` deep.
std::string Nested(int levels) {
    // One level is the innermost {}, and each further level wraps it once, so 3 gives
    // {"nodes":[{"nodes":[{}]}]}. Both loops start at 1 for that reason.
    std::string text;
    for (int i = 1; i < levels; i++) text += "{\"nodes\":[";
    text += "{}";
    for (int i = 1; i < levels; i++) text += "]}";
    return text;
}

// The same as script objects.
twval NestedObjects(int levels) {
    // Built from the top down in a loop, with `at` on the deepest object so far. Recursion could
    // exhaust the stack at the 100000 levels used below.
    VXObjectBase* top = NewEmptyObject();
    VXObjectBase* at = top;
    for (int i = 1; i < levels; i++) {
        VXObjectBase* next = NewEmptyObject();
        const twval list[] = {BoxObject(next)};
        at->SetPropertyByName("nodes", BoxObject(NewArrayFromValues(list, kArrayFillUndefined)->GetWrapper()));
        at = next;
    }
    return BoxObject(top);
}

// Tests the limit from both sides: a tree of exactly kMaxFlexDepth levels is created, laid out and
// deleted, and one more level is refused on each way in.
TEST(FlexPanelFaults, TreesDeeperThanAThousandLevelsAreRefused) {
    const twval deep = Create(Nested(kMaxFlexDepth).c_str());
    Call("flexpanel_calculate_layout", {deep, BoxDouble(100), BoxDouble(100), BoxInt32(1)});
    // Walks down the single chain to its deepest node, which sits on the last level allowed.
    twval leaf = deep;
    while (ValueInt32(Call("flexpanel_node_get_num_children", {leaf})) > 0) leaf = Call("flexpanel_node_get_child", {leaf, BoxInt32(0)});
    const twval extra = Call("flexpanel_create_node", {});
    EXPECT_EQ(RaisedFrom("flexpanel_node_insert_child", {leaf, extra, BoxInt32(0)}), "0:flexpanel tree deeper than 1000 levels");
    // Here the deep tree goes under a single node, so the check has to count the levels below the
    // inserted child as well as those above it.
    EXPECT_EQ(RaisedFrom("flexpanel_node_insert_child", {extra, deep, BoxInt32(0)}), "0:flexpanel tree deeper than 1000 levels");
    Call("flexpanel_delete_node", {deep, kTrue});
    Call("flexpanel_delete_node", {extra});
    // The refused call leaves the nodes it had already made in the table, starting at this slot;
    // the recursive delete below clears them.
    const uint32_t before = static_cast<uint32_t>(FlexNodeTableSize());
    EXPECT_EQ(RaisedFrom("flexpanel_create_node", {NestedObjects(kMaxFlexDepth + 1)}), "0:flexpanel tree deeper than 1000 levels");
    Call("flexpanel_delete_node", {HandleOfSlot(before), kTrue});
}

TEST(FlexPanelBadInput, DeepMalformedAndWrongTypedDescriptionsRaise) {
    // 10^5 levels: as JSON text (past the reader's nesting limit) and as nested objects.
    EXPECT_EQ(RaisedFrom("flexpanel_create_node", {Str(Nested(100000).c_str())}), "0:Not a valid JSON object");
    // Script objects never pass through the JSON reader, so here the flex panel's own depth limit
    // has to stop the descent.
    const twval objects = NestedObjects(100000);
    // Taken just before the call, so that it names the slot of the partial tree's root.
    const uint32_t before = static_cast<uint32_t>(FlexNodeTableSize());
    EXPECT_EQ(RaisedFrom("flexpanel_create_node", {objects}), "0:flexpanel tree deeper than 1000 levels");
    Call("flexpanel_delete_node", {HandleOfSlot(before), kTrue});

    // Covers empty text, text that breaks off, a missing value, bytes that are not JSON, and a
    // complete object with more text after it. All get the same message.
    for (const char* text : {"", "{", "{\"nodes\":[", "nul", "{\"width\":}", "\xff\xfe", "{\"a\":1}x"})
        EXPECT_EQ(RaisedFrom("flexpanel_create_node", {Str(text)}), "0:Not a valid JSON object") << text;
    // Wrong types: what the float converter refuses raises its error; the rest is ignored.
    const std::pair<const char*, const char*> typed[] = {
        {R"({"flexGrow":{}})", "<nothing raised>"},
        {R"({"width":[1]})", "<nothing raised>"},
        {R"({"border":"x"})", "0:unable to convert string \"x\" to number"},
        {R"({"gap":null})", "0:incorrect type (null) expecting a Number (VXGF)"},
    };
    // "<nothing raised>" is the text for a call that went through without an error.
    for (const auto& [text, raised] : typed) EXPECT_EQ(RaisedFrom("flexpanel_create_node", {Str(text)}), raised) << text;
    // Each key is known but has a value of the wrong type. None raises, and the empty struct shows
    // that none was kept: no name, no children and no styles.
    const twval node = Create(R"({"nodes":5,"name":3,"data":"x","alignItems":7,"flexDirection":null})");
    EXPECT_EQ(StructText(node), "");
    Call("flexpanel_delete_node", {node});
}

// Asks only that each global holds an object; the members are not checked.
TEST(FlexPanelModule, EnumerationObjectsExist) {
    for (const char* name : {"flexpanel_unit", "flexpanel_position_type", "flexpanel_justify", "flexpanel_direction",
                             "flexpanel_gutter", "flexpanel_display", "flexpanel_flex_direction", "flexpanel_align",
                             "flexpanel_wrap", "flexpanel_edge"})
        EXPECT_NE(ValueToObjectOrNull(CurrentThread().globalObject->GetPropertyByName(name)), nullptr) << name;
}

}  // namespace
