/*
 * Checks what the enum constant inits put on the global object against the tables they register. A
 * list pairs an init with its table and expected counts, and the tests loop over it. Tests that
 * count, order or predefine properties run against a temporary global object holding just
 * "Object"; the others write to the thread's own global object, which keeps the definitions
 * afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "modules/EnumConstants.h"
#include "twvm/Atoms.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

using namespace tw;

namespace {

struct ConstantsInit {
    const char* name;
    void (*init)();
    std::span<const EnumConstant> (*constants)();
    size_t count;
    size_t typeObjects;
};

const ConstantsInit kInits[] = {
    {"CoreConstantsInit", CoreConstantsInit, CoreConstants, 288, 14},
    {"EngineConstantsInit", EngineConstantsInit, EngineConstants, 338, 39},
    {"PathConstantsInit", PathConstantsInit, PathConstants, 4, 1},
    {"SequenceConstantsInit", SequenceConstantsInit, SequenceConstants, 39, 7},
    {"SpriteSpeedConstantsInit", SpriteSpeedConstantsInit, SpriteSpeedConstants, 2, 1},
};

void RunAllConstantInits() {
    for (const ConstantsInit& i : kInits) i.init();
}

bool IsInt64Leaf(twval v) { return ValueIsLeafTag(v) && ValueIsOfType(v, VXInt64::StaticTypeId()); }

twval GlobalObjectConstructor() { return CurrentThread().globalObject->GetPropertyByName("Object"); }

// Runs `body` with a bare global object that holds only "Object", so that everything the body
// defines can be counted.
template <class Body>
VXObjectBase* WithFreshGlobal(Body&& body) {
    // The body reaches the temporary object through CurrentThread().globalObject, so the swap has
    // to happen before it runs and be undone on both ways out. If it stayed in place, later
    // lookups would go to an object holding little besides what the body defined.
    ThreadContext& thread = CurrentThread();
    VXObjectBase* saved = thread.globalObject;
    VXObjectBase* fresh = OrdinaryObjectCreate();
    // "Object" is looked up before the swap, because GlobalObjectConstructor reads whichever
    // global object is current and would otherwise search the new, empty one.
    fresh->PutPropertyByName("Object", GlobalObjectConstructor(), kAttrHidden);
    thread.globalObject = fresh;
    try {
        body();
    } catch (...) {
        thread.globalObject = saved;
        throw;
    }
    thread.globalObject = saved;
    return fresh;
}

TEST(EnumConstants, EachInitDefinesExactlyItsConstantsAndTypeObjects) {
    for (const ConstantsInit& i : kInits) {
        VXObjectBase* global = WithFreshGlobal(i.init);
        size_t constants = 0, typeObjects = 0, others = 0;
        for (uint32_t atom : global->OwnAtoms()) {
            twval v = global->GetPropertyByAtom(atom);
            // "Object" is itself an object, so the name check keeps it out of typeObjects and lets
            // it fall into others, which therefore ends at 1. A constant stored as some other
            // number type would land there too and raise it to 2.
            if (IsInt64Leaf(v))
                constants++;
            else if (ValueToObjectOrNull(v) && std::strcmp(AtomName(atom), "Object") != 0)
                typeObjects++;
            else
                others++;
        }
        EXPECT_EQ(constants, i.count) << i.name;
        EXPECT_EQ(typeObjects, i.typeObjects) << i.name;
        EXPECT_EQ(others, 1u) << i.name;  // "Object"
    }
}

TEST(EnumConstants, EveryConstantIsAGlobalInt64LeafWithAttributeZero) {
    RunAllConstantInits();
    VXObjectBase* global = CurrentThread().globalObject;
    for (const ConstantsInit& i : kInits) {
        for (const EnumConstant& c : i.constants()) {
            uint32_t atom = InternAtom(c.name);
            PropertyDescriptor d = global->GetOwnPropertyRecord(atom);
            ASSERT_FALSE(d.absent) << c.name;
            EXPECT_EQ(d.attributes, 0) << c.name;
            ASSERT_TRUE(IsInt64Leaf(d.value)) << c.name;
            // The expected value comes from the table the init registers, so this shows that it
            // arrives unchanged, not that the table is right; EdgeValues compares with literals
            // for that. If two rows gave one name different values, the earlier row would fail
            // here.
            EXPECT_EQ(UnboxInt64(d.value), c.value) << c.name;
            EXPECT_STREQ(ValueTypeName(d.value), ValueTypeName(BoxInt64(0))) << c.name;
            VXObjectBase* type = ValueToObjectOrNull(global->GetPropertyByName(c.typeName));
            ASSERT_NE(type, nullptr) << c.typeName;
            EXPECT_FALSE(type->HasOwnPropertyByAtom(atom)) << c.name << " on " << c.typeName;
        }
    }
}

TEST(EnumConstants, TypeObjectsAreEmptyHiddenObjectsInheritingFromObject) {
    RunAllConstantInits();
    // These two type objects are required whether or not a constant row names them. The set drops
    // repeats, and its expected size of 62 equals the sum of the typeObjects counts in kInits: 14
    // + 39 + 1 + 7 + 1. A new type changes both places.
    std::set<std::string> typeNames = {"AudioEffectType", "AudioLFOType"};
    for (const ConstantsInit& i : kInits)
        for (const EnumConstant& c : i.constants()) typeNames.insert(c.typeName);
    EXPECT_EQ(typeNames.size(), 62u);
    EXPECT_TRUE(typeNames.count("TWPrimitve"));

    VXObjectBase* global = CurrentThread().globalObject;
    for (const std::string& name : typeNames) {
        PropertyDescriptor d = global->GetOwnPropertyRecord(InternAtom(name.c_str()));
        ASSERT_FALSE(d.absent) << name;
        EXPECT_EQ(d.attributes, 0) << name;
        VXObjectBase* type = ValueToObjectOrNull(d.value);
        ASSERT_NE(type, nullptr) << name;
        EXPECT_TRUE(type->OwnAtoms().empty()) << name;
        // The prototype is the "Object" value itself, not an object read from one of its
        // properties.
        EXPECT_EQ(type->prototype, GlobalObjectConstructor()) << name;
    }
}

TEST(EnumConstants, AnExistingTypeObjectIsReusedAndStillGetsItsConstants) {
    VXObjectBase* existing = nullptr;
    VXObjectBase* global = WithFreshGlobal([&] {
        existing = OrdinaryObjectCreate();
        // Putting the object in place before the init runs lets the checks below compare both its
        // identity and its attributes, and so show that the property was left alone.
        CurrentThread().globalObject->PutObjectPropertyByName("TWColor", existing, kAttrDefault);
        EngineConstantsInit();
    });
    EXPECT_EQ(ValueToObjectOrNull(global->GetPropertyByName("TWColor")), existing);
    EXPECT_EQ(global->GetOwnPropertyRecord(InternAtom("TWColor")).attributes, kAttrDefault);
    EXPECT_EQ(UnboxInt64(global->GetPropertyByName("c_red")), 255);
}

TEST(EnumConstants, TheLastDefinitionWins) {
    VXObjectBase* global = WithFreshGlobal([] {
        // This c_red differs from the table's in value and number type, an int32 7 against an
        // int64 255, so the checks below tell a full replacement from a kept property.
        CurrentThread().globalObject->PutPropertyByName("c_red", BoxInt32(7), kAttrDefault);
        EngineConstantsInit();
        const EnumConstant twice[] = {
            {"tw_test_twice", 1, "TWTestFirst"},
            {"tw_test_twice", 2, "TWTestSecond"},
        };
        // The first row puts 1 under the name and the second overwrites it with 2. Registering
        // inside the body keeps the test names off the thread's own global object.
        RegisterEnumConstants(twice);
    });
    PropertyDescriptor red = global->GetOwnPropertyRecord(InternAtom("c_red"));
    EXPECT_EQ(red.attributes, 0);
    ASSERT_TRUE(IsInt64Leaf(red.value));
    EXPECT_EQ(UnboxInt64(red.value), 255);
    EXPECT_EQ(UnboxInt64(global->GetPropertyByName("tw_test_twice")), 2);
}

TEST(EnumConstants, EdgeValues) {
    RunAllConstantInits();
    struct Case {
        const char* name;
        int64_t value;
    };
    // The sample takes in zeros, negatives down to -22, values beyond 16 bits such as 65542, and
    // names that share a number, such as vk_enter and vk_return with 13.
    const Case cases[] = {
        {"ev_step", 3},
        {"ev_alarm", 2},
        {"ev_collision", 4},
        {"ev_step_normal", 0},
        {"ev_draw_normal", 0},
        {"ev_gui", 64},
        {"ev_draw_begin", 72},
        {"ev_async_web", 62},
        {"ev_web_async", 62},
        {"ev_async_audio_playback_ended", 80},
        {"ev_user0", 10},
        {"ev_user15", 25},
        {"ev_outside_view7", 47},
        {"ev_boundary_view0", 50},
        {"ev_global_gesture_rotate_end", 76},
        {"os_unknown", -1},
        {"os_gdk", 23},
        {"os_xboxseriesxs", 23},
        {"os_llvm_linux", 65542},
        {"asset_tiles", 9},
        {"device_tablet", 2},
        {"device_emulator", 256},
        {"buffer_u8", 1},
        {"gp_face1", 32769},
        {"gp_padr", 32784},
        {"gp_axislh", 32785},
        {"gp_axis_orientation_w", 32798},
        {"vk_enter", 13},
        {"vk_return", 13},
        {"vk_f12", 123},
        {"vk_numpad9", 105},
        {"vk_divide", 111},
        {"vk_multiply", 106},
        {"pr_trianglefan", 6},
        {"c_silver", 12632256},
        {"c_ltgray", 12632256},
        {"c_orange", 4235519},
        {"c_white", 16777215},
        {"bm_add", 1},
        {"bm_zero", 1},
        {"bm_eq_add", 1},
        {"cr_size_all", -22},
        {"surface_rgba8unorm", 6},
        {"audio_falloff_inverse_distance_scaled", 7},
        {"network_connect_active", 2},
        {"rollback_connect_error", 2001},
        {"iap_failed", -3},
        {"sprite_add_ext_error_setupfailed", -6},
        {"path_action_reverse", 3},
        {"seqdir_right", 1},
        {"seqdir_left", -1},
        {"seqtracktype_colour", 4},
        {"seqaudiokey_loop", 0},
        {"spritespeed_framespergameframe", 1},
    };
    VXObjectBase* global = CurrentThread().globalObject;
    for (const Case& c : cases) {
        twval v = global->GetPropertyByName(c.name);
        ASSERT_TRUE(IsInt64Leaf(v)) << c.name;
        EXPECT_EQ(UnboxInt64(v), c.value) << c.name;
    }
}

// vk_divide comes after the numpad digits and before vk_multiply, although its value is larger.
TEST(EnumConstants, KeyCodesKeepTheirDefinitionOrder) {
    VXObjectBase* global = WithFreshGlobal(EngineConstantsInit);
    std::vector<std::string> names;
    for (uint32_t atom : global->OwnAtoms()) names.push_back(AtomName(atom));
    // Gives an index, or names.size() for a missing name, which the last check rules out for
    // vk_numpad9. Keys sorted by value would place vk_multiply (106) right after vk_numpad9 (105)
    // and vk_divide (111) behind both, failing the two equalities.
    auto at = [&](const char* name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
    EXPECT_EQ(at("vk_divide"), at("vk_numpad9") + 1);
    EXPECT_EQ(at("vk_multiply"), at("vk_divide") + 1);
    EXPECT_LT(at("vk_numpad9"), static_cast<ptrdiff_t>(names.size()));
}

}  // namespace
