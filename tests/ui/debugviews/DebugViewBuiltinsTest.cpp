// The debug-view built-ins without drawing: the implicit "Default" view and section, labels made
// from variable references, reads and writes through the gadgets' proxies, deletes of what does not
// exist (forged pointers among them) and the bounds on reference trees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../support/LogCapture.h"
#include "../../support/ScriptCalls.h"
#include "twvm/Array.h"
#include "twvm/BigInt.h"
#include "twvm/Converters.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"
#include "ui/DebugView.h"
#include "ui/DebugViews.h"
#include "ui/DebugViewsValueRef.h"

namespace tw {
namespace {

using test::ArrayValue;
using test::CallGlobal;
using test::Raised;
using test::Str;

// The debug views and the overlay settings outlive a test, so both are reset before and after each
// one. Otherwise a current view left by one test would receive the gadgets of the next.
class DebugViewBuiltinsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDebugViews();
        GetOverlaySettings() = OverlaySettings{};
    }
    void TearDown() override {
        ResetDebugViews();
        GetOverlaySettings() = OverlaySettings{};
    }

    static twval Struct() { return BoxObject(NewEmptyObject()); }
    static twval Ref(twval context, twval key) { return CallGlobal("ref_create", {context, key}); }
    // The third argument is an array index: Ref(s, Str("list"), 3) refers to element 3 of the
    // array held in s.list.
    static twval Ref(twval context, twval key, int32_t index) {
        return CallGlobal("ref_create", {context, key, BoxInt32(index)});
    }
    // Gives null when there is no current section, when it is empty, or when its last gadget is
    // not a checkbox, so a result from an uncertain state needs a check before use.
    static CheckboxGadget* LastCheckbox() {
        DBGSection* section = CurrentDebugSection();
        if (!section || section->gadgets.empty()) return nullptr;
        return dynamic_cast<CheckboxGadget*>(section->gadgets.back().get());
    }
};

// A native function is a plain function pointer and can capture nothing, so RecordCall reports
// through these globals. A test that reads them resets them first.
twval gCalledThis = kUndefined;
int gCalls = 0;
twval RecordCall(twval self, twval, int32_t, twval*) {
    gCalledThis = self;
    ++gCalls;
    return kUndefined;
}
twval Callback() { return BoxObject(NewNativeFunction(RecordCall, 0, false, "recordCall")); }

TEST_F(DebugViewBuiltinsTest, AButtonWithoutAViewGoesToADefaultViewAndSectionAndShowsTheOverlay) {
    // Nothing has made a view or section yet, so this one call has to create both before it can
    // add the button.
    CallGlobal("dbg_button", {Str("Go"), Callback()});
    ASSERT_EQ(ScriptDebugViews().size(), 1u);
    auto* view = dynamic_cast<DBGViewCustom*>(ScriptDebugViews()[0].get());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->name, "Default");
    // The implicit view starts hidden and with -1 for place and size, unlike one from dbg_view,
    // which gets a default size. Only the overlay itself is switched on.
    EXPECT_FALSE(view->visible);
    EXPECT_EQ(view->x, -1);
    EXPECT_EQ(view->y, -1);
    EXPECT_EQ(view->width, -1);
    EXPECT_EQ(view->height, -1);
    EXPECT_EQ(DefaultDebugView(), view);
    ASSERT_EQ(view->sections.size(), 1u);
    EXPECT_EQ(view->sections[0]->name, "Default");
    EXPECT_TRUE(view->sections[0]->open);
    ASSERT_EQ(view->sections[0]->gadgets.size(), 1u);
    auto* button = dynamic_cast<ButtonGadget*>(view->sections[0]->gadgets[0].get());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->label, "Go");
    EXPECT_EQ(button->width, 0);
    EXPECT_EQ(button->height, 0);
    EXPECT_TRUE(GetOverlaySettings().shown);

    // A later view becomes current, and its first gadget gets a "Default" section of its own.
    const twval mine = CallGlobal("dbg_view", {Str("Mine"), kTrue});
    CallGlobal("dbg_same_line", {});
    // The handle a script gets is the address of the view itself, held in a pointer value.
    auto* second = static_cast<DBGViewCustom*>(ValuePointer(mine));
    EXPECT_EQ(CurrentDebugView(), second);
    ASSERT_EQ(second->sections.size(), 1u);
    EXPECT_EQ(second->sections[0]->name, "Default");
    // The first view still has its single section, so the new gadget did not go there.
    EXPECT_EQ(view->sections.size(), 1u);
}

TEST_F(DebugViewBuiltinsTest, ViewsTakeTheirPlaceAndSizeOrTheDefaults) {
    // The height is left out and becomes 400. The zeros are real coordinates and must not be taken
    // for a missing place, which is stored as -1.
    const twval placed = CallGlobal("dbg_view", {Str("P"), kFalse, BoxInt32(0), BoxInt32(0), BoxInt32(300)});
    const twval loose = CallGlobal("dbg_view", {Str("L"), kTrue});
    EXPECT_TRUE(ValueIsPtr(placed));
    auto* p = static_cast<DBGViewCustom*>(ValuePointer(placed));
    auto* l = static_cast<DBGViewCustom*>(ValuePointer(loose));
    EXPECT_EQ(p->x, 0);
    EXPECT_EQ(p->y, 0);
    EXPECT_EQ(p->width, 300);
    EXPECT_EQ(p->height, 400);
    EXPECT_FALSE(p->visible);
    EXPECT_EQ(l->x, -1);
    EXPECT_EQ(l->y, -1);
    EXPECT_EQ(l->width, 500);
    EXPECT_TRUE(l->visible);
    // rfind with start position 0 can match only at the beginning, so a result of 0 means that the
    // message starts with this text, whatever follows it.
    EXPECT_EQ(Raised("dbg_view", {Str("X"), kTrue, Str("left")}).rfind("argument 'x' was invalid in call to 'dbg_view'", 0),
              0u);

    // Sections go into the current view, which is the last one made, and each new section becomes
    // current in turn. Both therefore land in "L", and "Open" is the current one at the end.
    const twval closed = CallGlobal("dbg_section", {Str("Closed"), kFalse});
    const twval open = CallGlobal("dbg_section", {Str("Open")});
    EXPECT_FALSE(static_cast<DBGSection*>(ValuePointer(closed))->open);
    EXPECT_TRUE(static_cast<DBGSection*>(ValuePointer(open))->open);
    EXPECT_EQ(l->sections.size(), 2u);
    EXPECT_EQ(CurrentDebugSection(), ValuePointer(open));
}

// The published length is the count from registration and not the most arguments accepted:
// dbg_view reports 2 but also takes a place and a size.
TEST_F(DebugViewBuiltinsTest, TheBuiltInsPublishTheirRegisteredCounts) {
    const struct {
        const char* name;
        double length;
    } cases[] = {
        {"ref_create", 2},      {"dbg_view", 2},          {"dbg_view_exists", 1},   {"dbg_view_delete", 1},
        {"dbg_section", 1},     {"dbg_section_exists", 1}, {"dbg_section_delete", 1}, {"dbg_button", 2},
        {"dbg_checkbox", 1},    {"dbg_same_line", 0},
    };
    for (const auto& c : cases) {
        const twval f = CurrentThread().globalObject->GetPropertyByName(c.name);
        ASSERT_TRUE(ValueIsFunction(f)) << c.name;
        EXPECT_EQ(ArgToReal(ValueToObjectOrNull(f)->OpGetByName("length")), c.length) << c.name;
    }
}

TEST_F(DebugViewBuiltinsTest, CheckboxLabelsAreThePathsOfTheirReferences) {
    const twval s = Struct();
    const twval named = Ref(s, Str("a"));
    // A struct as context has no name and adds nothing, while a number is put in front, as in
    // "100001.hp". An index follows as ".3", and a key that is not a plain identifier is quoted. A
    // key that is itself a reference goes in brackets, so Ref(named, named) gives "a[a]". What
    // cannot be named becomes "...", so a key of Ref(s, s) gives "[...]".
    const struct {
        twval value;
        const char* label;  // the label argument, or null
        const char* expected;
    } cases[] = {
        {Ref(s, Str("score")), nullptr, "score"},
        {Ref(BoxInt32(100001), Str("hp")), nullptr, "100001.hp"},
        {Ref(BoxDouble(100001), Str("hp")), nullptr, "100001.hp"},
        {Ref(s, Str("list"), 3), nullptr, "list.3"},
        {Ref(s, Str("two words")), nullptr, "\"two words\""},
        {Ref(s, Str("_x9")), nullptr, "_x9"},
        {Ref(s, Str("9x")), nullptr, "\"9x\""},
        {Ref(named, named), nullptr, "a[a]"},
        {Ref(s, Ref(s, s)), nullptr, "[...]"},
        {Ref(s, s), nullptr, "..."},
        {s, nullptr, "..."},
        {kTrue, nullptr, "1"},
        {Ref(s, Str("score")), "Score!", "Score!"},
    };
    for (const auto& c : cases) {
        std::vector<twval> args{c.value};
        // The label is left out entirely when the case has none, since the missing argument is
        // what asks for a label made from the reference.
        if (c.label) args.push_back(Str(c.label));
        CallGlobal("dbg_checkbox", args);
        CheckboxGadget* box = LastCheckbox();
        ASSERT_NE(box, nullptr) << c.expected;
        EXPECT_EQ(box->label, c.expected);
    }
}

TEST_F(DebugViewBuiltinsTest, AnArrayMakesOneCheckboxPerElement) {
    const twval s = Struct();
    CallGlobal("dbg_checkbox", {ArrayValue({Ref(s, Str("a")), Ref(s, Str("b")), Ref(s, Str("c"))})});
    DBGSection* section = CurrentDebugSection();
    ASSERT_NE(section, nullptr);
    ASSERT_EQ(section->gadgets.size(), 3u);
    const char* labels[] = {"a", "b", "c"};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(dynamic_cast<CheckboxGadget*>(section->gadgets[i].get())->label, labels[i]);

    // A sparse array's length is not a count of checkboxes to make.
    VXArray* huge = VXArray::Create(0);
    // One stored element at index 2^31 gives the array a length of 2^31 + 1.
    huge->Set(int64_t(1) << 31, kTrue);
    test::RecordErrors record;
    EXPECT_EQ(Raised("dbg_checkbox", {BoxObject(huge->GetWrapper())}), "0:too many checkboxes for one debug section");
    // The refusal comes before any checkbox is added, so the section keeps the three it had.
    EXPECT_EQ(section->gadgets.size(), 3u);
}

TEST_F(DebugViewBuiltinsTest, ProxiesReadNumbersAndBooleansAndWriteThroughReferences) {
    VXObjectBase* s = NewEmptyObject();
    s->SetPropertyByName("flag", BoxInt32(1));
    s->SetPropertyByName("half", BoxDouble(0.5));
    s->SetPropertyByName("name", Str("on"));
    VXArray* list = VXArray::Create(3, kArrayFillUndefined);
    // Every element starts as 0, so the later write to element 1 can be told apart from a write to
    // its neighbour.
    for (int i = 0; i < 3; ++i) list->Set(i, BoxInt32(0));
    s->SetPropertyByName("list", BoxObject(list->GetWrapper()));
    const twval self = BoxObject(s);

    // Ticked does not mean nonzero: 1, 3 and the BigInt 5 are ticked, while 0.5 and the BigInt -5
    // are not. Strings, missing members and the indexes 7 and -1 of a three-element list count as
    // unreadable, which differs from readable and unticked.
    const struct {
        twval value;
        bool readable;
        bool ticked;
    } reads[] = {
        {Ref(self, Str("flag")), true, true},    {Ref(self, Str("half")), true, false},
        {Ref(self, Str("name")), false, false},  {Ref(self, Str("missing")), false, false},
        {Ref(self, Str("list"), 1), true, false}, {Ref(self, Str("list"), 7), false, false},
        {Ref(self, Str("list"), -1), false, false}, {BoxInt32(3), true, true},
        {kFalse, true, false},
        {BoxBigInt(BigIntFromInt64(5)), true, true},
        {BoxBigInt(BigIntFromInt64(-5)), true, false},
        {BoxBigInt(BigIntFromInt64(0)), true, false},
    };
    for (const auto& r : reads) {
        BoolProxy proxy(r.value);
        // Starts as the opposite of the expected answer, so a Get that reports success without
        // storing a result fails the test.
        bool ticked = !r.ticked;
        EXPECT_EQ(proxy.Get(ticked), r.readable) << ValueToDebugText(r.value);
        if (r.readable) {
            EXPECT_EQ(ticked, r.ticked) << ValueToDebugText(r.value);
        }
    }

    // The member held the number 1. Writing replaces it with a boolean and does not keep the
    // number type.
    BoolProxy(Ref(self, Str("flag"))).Set(false);
    EXPECT_EQ(s->GetPropertyByName("flag"), kFalse);
    BoolProxy(Ref(self, Str("list"), 1)).Set(true);
    EXPECT_EQ(list->Get(1), kTrue);
    EXPECT_EQ(list->Get(0), BoxInt32(0));
    // A plain value has nowhere to be written.
    BoolProxy(BoxInt32(1)).Set(false);

    // Reading through undefined is the object converter's error.
    BoolProxy nowhere(Ref(kUndefined, Str("hp")));
    bool ticked = false;
    EXPECT_THROW(nowhere.Get(ticked), ScriptException);
}

TEST_F(DebugViewBuiltinsTest, AReferenceKeepsItsContextAndKeyAlive) {
    VXObjectBase* s = NewEmptyObject();
    const twval key = test::Bytes("a key");
    TWValRef* inner = CreateValRef(BoxObject(s), key, nullptr);
    const int32_t index = 2;
    // With an index the reference is built in two layers: its context is a further reference made
    // from s and key. That layer is a new object, so "inner", though made from the same pair, is
    // not part of it.
    TWValRef* outer = CreateValRef(BoxObject(s), key, &index);
    GCBeginMark();
    GCMarkObject(outer);
    // Draining follows references from the object marked by hand until no work is left. The struct
    // and the key are reached through the reference in outer's context.
    GCDrainMarkStack();
    EXPECT_TRUE(GCIsMarked(ValueToValRef(outer->context)));
    EXPECT_TRUE(GCIsMarked(s));
    EXPECT_TRUE(GCIsMarked(ValueToLeafOrNull(key)));
    EXPECT_FALSE(GCIsMarked(inner));  // not what the outer reference holds
}

TEST_F(DebugViewBuiltinsTest, AButtonCallsWhatItsReferenceHoldsWithTheGlobalObjectAsThis) {
    VXObjectBase* s = NewEmptyObject();
    s->SetPropertyByName("onPress", Callback());
    CallGlobal("dbg_button", {Str("Press"), Ref(BoxObject(s), Str("onPress"))});
    // The number 4 is not callable. Its button is still created, and pressing it does nothing.
    CallGlobal("dbg_button", {Str("Nothing"), BoxInt32(4)});
    DBGSection* section = CurrentDebugSection();
    ASSERT_EQ(section->gadgets.size(), 2u);
    gCalls = 0;
    gCalledThis = kUndefined;
    // Invoke is called directly, so the action runs without drawing and without a press. One
    // recorded call after two invocations shows that the second button called nothing.
    dynamic_cast<ButtonGadget*>(section->gadgets[0].get())->action->Invoke();
    dynamic_cast<ButtonGadget*>(section->gadgets[1].get())->action->Invoke();
    EXPECT_EQ(gCalls, 1);
    // The function was found in a member of s, yet it runs with the global object as this and not
    // with s.
    EXPECT_EQ(gCalledThis, BoxObject(CurrentThread().globalObject));
}

TEST_F(DebugViewBuiltinsTest, DeletingWhatDoesNotExistOnlyLogs) {
    const twval view = CallGlobal("dbg_view", {Str("V"), kTrue});
    const twval section = CallGlobal("dbg_section", {Str("S")});
    EXPECT_EQ(CallGlobal("dbg_view_exists", {view}), kTrue);
    EXPECT_EQ(CallGlobal("dbg_section_exists", {section}), kTrue);
    // Neither kind of handle names the other kind.
    EXPECT_EQ(CallGlobal("dbg_view_exists", {section}), kFalse);
    EXPECT_EQ(CallGlobal("dbg_section_exists", {view}), kFalse);

    test::LogCapture log(2);
    // The section goes first, while its view still exists, so the test sees the current section
    // cleared by its own deletion and not by that of the view.
    CallGlobal("dbg_section_delete", {section});
    EXPECT_EQ(CallGlobal("dbg_section_exists", {section}), kFalse);
    EXPECT_EQ(CurrentDebugSection(), nullptr);
    CallGlobal("dbg_view_delete", {view});
    EXPECT_EQ(CallGlobal("dbg_view_exists", {view}), kFalse);
    EXPECT_EQ(CurrentDebugView(), nullptr);
    // Successful deletes log nothing. Take also empties the capture, which is why each later check
    // can expect the text of the latest calls alone.
    EXPECT_EQ(log.Take(), "");

    // The handle now holds the address of a view that is gone. Deleting it again must end in a log
    // line and not in an error.
    CallGlobal("dbg_view_delete", {view});
    EXPECT_EQ(log.Take(), "debug view does not exist\n");
    CallGlobal("dbg_section_delete", {section});
    EXPECT_EQ(log.Take(), "debug section does not exist\n");

    // Forged pointers and values of other kinds are compared, never followed.
    const twval forged[] = {BoxPtr(reinterpret_cast<void*>(0x10)), BoxPtr(reinterpret_cast<void*>(0xdeadbeef0)),
                            BoxInt32(7), BoxDouble(1.5), kUndefined, Str("view"), Struct()};
    // Values that are not pointers get the same answers as unknown pointers: kFalse from both
    // queries and one log line from each delete, with no error about the argument's type.
    for (const twval v : forged) {
        EXPECT_EQ(CallGlobal("dbg_view_exists", {v}), kFalse);
        EXPECT_EQ(CallGlobal("dbg_section_exists", {v}), kFalse);
        CallGlobal("dbg_view_delete", {v});
        CallGlobal("dbg_section_delete", {v});
        EXPECT_EQ(log.Take(), "debug view does not exist\ndebug section does not exist\n");
    }
}

TEST_F(DebugViewBuiltinsTest, DeletingTheDefaultViewMakesTheNextImplicitUseMakeAnother) {
    CallGlobal("dbg_same_line", {});
    DBGViewCustom* first = DefaultDebugView();
    ASSERT_NE(first, nullptr);
    // The implicit view was never returned to a script, so the handle is made here from its
    // address.
    CallGlobal("dbg_view_delete", {BoxPtr(first)});
    EXPECT_EQ(DefaultDebugView(), nullptr);
    EXPECT_EQ(CurrentDebugSection(), nullptr);
    CallGlobal("dbg_same_line", {});
    // The new view is not compared with the old pointer, because a new allocation may reuse the
    // same address. The count of one view shows that the old one is gone.
    ASSERT_NE(DefaultDebugView(), nullptr);
    EXPECT_EQ(ScriptDebugViews().size(), 1u);
    EXPECT_EQ(DefaultDebugView()->sections.size(), 1u);
}

TEST_F(DebugViewBuiltinsTest, DeepReferenceTreesRaiseOrGiveNoLabel) {
    VXObjectBase* s = NewEmptyObject();
    s->SetPropertyByName("k", BoxInt32(1));
    // A chain deeper than a walk may go.
    twval chain = BoxObject(s);
    // Each step wraps the previous reference as the context of a new one, which takes the chain
    // past the limit on visits.
    for (int i = 0; i < kMaxValRefVisits + 10; ++i) chain = BoxLeaf(CreateValRef(chain, Str("k"), nullptr));
    EXPECT_THROW(ResolveValRef(chain), ScriptException);
    // The checkbox is still made for a tree that ResolveValRef refuses; its label falls back to
    // "..." instead of raising.
    CallGlobal("dbg_checkbox", {chain});
    EXPECT_EQ(LastCheckbox()->label, "...");

    // Shared references double the walk at every level: 40 levels would be 2^40 visits.
    twval shared = BoxLeaf(CreateValRef(BoxObject(s), Str("k"), nullptr));
    // Context and key are the same reference, so each level doubles the paths while adding one
    // object: 2 after the first step, 4 after the second, 8 after the third. The walk has to be
    // limited by its visits, because 41 objects are few and the tree is only about 40 levels deep.
    for (int i = 0; i < 40; ++i) shared = BoxLeaf(CreateValRef(shared, shared, nullptr));
    EXPECT_THROW(ResolveValRef(shared), ScriptException);
    CallGlobal("dbg_checkbox", {shared});
    EXPECT_EQ(LastCheckbox()->label, "...");
}

}  // namespace
}  // namespace tw
