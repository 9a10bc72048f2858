/*
 * Checks how a native object and the script object that wraps it are paired. The native side holds
 * `wrapper`, the wrapper holds `nativeSlot`, and casts from a script value go through that slot to
 * the native object. The slot's tag, set when the pair is formed, decides whether marking the
 * wrapper also marks the native object; marking the native object reaches the wrapper with either
 * tag. `Widget` runs the cases for `OwnedData` and `Texture` repeats the main ones for
 * `TWResource`. A mark test calls `GCBeginMark`, marks one root, then drains the stack before it
 * reads any mark.
 */
#include <gtest/gtest.h>

#include <memory>

#include "twvm/Heap.h"
#include "twvm/Intrinsics.h"
#include "twvm/Object.h"
#include "twvm/OwnedData.h"

using namespace tw;

namespace {

// A native class that marks one child object of its own and counts how it is used.
class Widget : public TaggedInherit<Widget, OwnedData> {
public:
    static constexpr const char* kTypeName = "TestWidget";
    Widget() = default;
    explicit Widget(VXObjectBase* w) : TaggedInherit(w) {}

    // Counts the call and leaves the making to the base class, so a test can tell a reused wrapper
    // (count unchanged) from a new one.
    VXObjectBase* CreateWrapper() override {
        createCalls++;
        return OwnedData::CreateWrapper();
    }
    // Marks the child but not `wrapper`, so a test that finds the wrapper marked shows that the
    // collector reached it without help from this override.
    void TraceChildren() override {
        traceChildrenCalls++;
        if (child) GCMarkObject(child);
    }

    VXObjectBase* child = nullptr;
    int createCalls = 0;
    int traceChildrenCalls = 0;
};

class Texture : public TaggedInherit<Texture, TWResource> {
public:
    static constexpr const char* kTypeName = "TestTexture";
    void TraceChildren() override {
        if (child) GCMarkObject(child);
    }
    VXObjectBase* child = nullptr;
};

// Wrappers are made on the heap by the code under test; the tests free them.
using Owned = std::unique_ptr<VXObjectBase>;

TEST(OwnedData, OneWrapperPerNativeObject) {
    Widget widget;
    EXPECT_EQ(widget.wrapper, nullptr);
    EXPECT_EQ(widget.kind, kTracedNativeData);
    EXPECT_EQ(widget.typeId, Widget::StaticTypeId());

    // The wrapper is declared after the native object and so is freed before it when the test
    // ends.
    Owned w(widget.GetWrapper());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(widget.GetWrapper(), w.get());
    EXPECT_EQ(widget.GetWrapperUntraced(), w.get());
    EXPECT_EQ(widget.createCalls, 1);
    // The wrapper stands for the native object in casts.
    EXPECT_EQ(ValueAs<Widget>(BoxObject(w.get())), &widget);
    EXPECT_EQ(ValueAs<OwnedData>(BoxObject(w.get())), &widget);
}

TEST(OwnedData, TheFirstCallDecidesTheSlotForm) {
    struct Case {
        bool tracedFirst;
        uint64_t expectedTag;
    };
    // Each case makes the pair with one getter and then asks with the other. The second call must
    // return the same wrapper and leave the tag alone: traced first keeps `kTagLeaf` even after
    // `GetWrapperUntraced`.
    for (const Case& c : {Case{true, kTagLeaf}, Case{false, kTagPtr}}) {
        SCOPED_TRACE(c.tracedFirst ? "traced first" : "untraced first");
        Widget widget;
        Owned w(c.tracedFirst ? widget.GetWrapper() : widget.GetWrapperUntraced());
        EXPECT_EQ(c.tracedFirst ? widget.GetWrapperUntraced() : widget.GetWrapper(), w.get());
        EXPECT_EQ(w->nativeSlot.Tag(), c.expectedTag);
        EXPECT_EQ(NativeSlotObject(w->nativeSlot), &widget);
    }
}

TEST(OwnedData, ConstructedWithItsWrapperHoldsItTraced) {
    Owned w(VXObjectBase::Create());
    Widget widget(w.get());
    EXPECT_EQ(widget.wrapper, w.get());
    // This constructor fills both sides of the pair with no getter call, so the traced slot is
    // there from the start and the untraced getter below finds it, with `createCalls` still 0.
    EXPECT_EQ(w->nativeSlot, BoxLeaf(&widget));
    EXPECT_EQ(widget.GetWrapperUntraced(), w.get());
    EXPECT_EQ(widget.createCalls, 0);
    EXPECT_EQ(ValueAs<Widget>(BoxObject(w.get())), &widget);
}

TEST(OwnedData, DefaultWrapperIsAPlainObjectOfObjectPrototype) {
    VXObjectBase prototype;
    // The intrinsic is shared by the whole process and `prototype` lives on this stack frame, so
    // the saved value goes back as soon as the wrapper has been made.
    VXObjectBase* saved = gIntrinsics.objectPrototype;
    gIntrinsics.objectPrototype = &prototype;
    Widget widget;
    Owned w(widget.GetWrapper());
    gIntrinsics.objectPrototype = saved;

    EXPECT_EQ(w->typeId, VXObjectBase::StaticTypeId());
    EXPECT_EQ(w->prototype, BoxObject(&prototype));
    EXPECT_EQ(w->slotCount, 0u);
}

TEST(OwnedData, NeverShownObjectOnlyMarksItsChildren) {
    VXObjectBase child;
    Widget widget;
    widget.child = &child;

    GCBeginMark();
    GCMarkObject(&widget);
    GCDrainMarkStack();

    EXPECT_EQ(widget.traceChildrenCalls, 1);
    EXPECT_TRUE(GCIsMarked(&child));
    EXPECT_EQ(widget.wrapper, nullptr);  // marking makes no wrapper
    EXPECT_EQ(widget.createCalls, 0);
}

TEST(OwnedData, OnlyATracedWrapperKeepsItsNativeObjectAlive) {
    for (bool traced : {true, false}) {
        SCOPED_TRACE(traced ? "traced" : "untraced");
        VXObjectBase child;
        Widget widget;
        widget.child = &child;
        Owned w(traced ? widget.GetWrapper() : widget.GetWrapperUntraced());

        // The wrapper is reachable from a root only, as a script variable would hold it.
        GCBeginMark();
        // With the traced slot the path is wrapper, widget, child, so `TraceChildren` runs once.
        // With the untraced slot marking stops at the wrapper and the count stays 0.
        GCMarkObject(w.get());
        GCDrainMarkStack();

        EXPECT_EQ(GCIsMarked(&widget), traced);
        EXPECT_EQ(GCIsMarked(&child), traced);
        EXPECT_EQ(widget.traceChildrenCalls, traced ? 1 : 0);
    }
}

TEST(OwnedData, MarkingTheNativeObjectMarksItsWrapperInEitherForm) {
    for (bool traced : {true, false}) {
        SCOPED_TRACE(traced ? "traced" : "untraced");
        Widget widget;
        Owned w(traced ? widget.GetWrapper() : widget.GetWrapperUntraced());

        GCBeginMark();
        GCMarkObject(&widget);
        GCDrainMarkStack();

        EXPECT_TRUE(GCIsMarked(w.get()));
        // The traced cycle back to the native object does not trace it twice.
        EXPECT_EQ(widget.traceChildrenCalls, 1);
    }
}

TEST(OwnedData, AdoptWrapperMovesThePairing) {
    Widget widget;
    Owned old(widget.GetWrapper());
    Owned adopted(VXObjectBase::Create());

    widget.AdoptWrapper(adopted.get());

    EXPECT_EQ(widget.wrapper, adopted.get());
    EXPECT_EQ(widget.GetWrapper(), adopted.get());
    // The first wrapper came from `GetWrapper` and was traced, yet the adopted one is tagged
    // untraced: adoption does not carry the old slot form over.
    EXPECT_EQ(adopted->nativeSlot.Tag(), kTagPtr);
    EXPECT_EQ(NativeSlotObject(adopted->nativeSlot), &widget);
    EXPECT_EQ(ValueAs<Widget>(BoxObject(adopted.get())), &widget);
    // The old wrapper's slot is cleared, so a script value that still refers to it casts to null
    // instead of to the widget.
    EXPECT_EQ(old->nativeSlot, kUndefined);
    EXPECT_EQ(ValueAs<Widget>(BoxObject(old.get())), nullptr);
    EXPECT_EQ(widget.createCalls, 1);
}

TEST(OwnedData, ReplacementTakesOverTheOldObjectsScriptReferences) {
    // A replacement at the same table index adopts the wrapper scripts already hold.
    Widget before, after;
    Owned w(before.GetWrapperUntraced());
    after.AdoptWrapper(w.get());

    EXPECT_EQ(ValueAs<Widget>(BoxObject(w.get())), &after);
    EXPECT_EQ(after.createCalls, 0);
}

TEST(ResourceGC, FollowsTheWrapperConvention) {
    VXObjectBase child;
    Texture texture;
    texture.child = &child;
    EXPECT_EQ(texture.wrapper, nullptr);

    Owned w(texture.GetWrapperUntraced());
    EXPECT_EQ(texture.GetWrapper(), w.get());
    EXPECT_EQ(w->nativeSlot.Tag(), kTagPtr);
    EXPECT_EQ(NativeSlotObject(w->nativeSlot), &texture);
    EXPECT_EQ(ValueAs<Texture>(BoxObject(w.get())), &texture);
    EXPECT_EQ(ValueAs<TWResource>(BoxObject(w.get())), &texture);

    // Untraced: the wrapper does not keep the resource alive, but the resource keeps its wrapper.
    GCBeginMark();
    GCMarkObject(w.get());
    GCDrainMarkStack();
    EXPECT_FALSE(GCIsMarked(&texture));

    // The second cycle starts from the resource, the other end of the pair, and must reach both
    // its wrapper and its child.
    GCBeginMark();
    GCMarkObject(&texture);
    GCDrainMarkStack();
    EXPECT_TRUE(GCIsMarked(w.get()));
    EXPECT_TRUE(GCIsMarked(&child));

    Owned replacement(VXObjectBase::Create());
    texture.AdoptWrapper(replacement.get());
    // `w` still owns the old wrapper here, so its cleared slot can be read after the resource has
    // moved to `replacement`.
    EXPECT_EQ(w->nativeSlot, kUndefined);
    EXPECT_EQ(ValueAs<Texture>(BoxObject(w.get())), nullptr);
    EXPECT_EQ(ValueAs<Texture>(BoxObject(replacement.get())), &texture);
}

}  // namespace
