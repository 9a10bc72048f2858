/*
 * Pins the list of module inits that the master runs, first as data and then by running it. The
 * order test compares names with a literal list and some rows with their functions. The other
 * tests run inits on the thread's global object and inspect its properties; nothing is undone, so
 * the definitions stay for whatever runs later in the same process.
 */
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "modules/EnumConstants.h"
#include "modules/ModuleInits.h"
#include "modules/Modules.h"
#include "kelcore/Vexa_Compatibility_Kel_Core.h"
#include "debugger/ScriptDebugger.h"
#include "twvm/Atoms.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

using namespace tw;

namespace {

TEST(ModuleMaster, RunsEveryInitInItsFixedOrder) {
    const std::vector<std::string> expected = {
        "WadWriteAudioModuleInit",
        "WadWriteBackgroundsModuleInit",
        "WadWriteExtensionsModuleInit",
        "WadWriteEffectsModuleInit",
        "WadWriteFontsModuleInit",
        "BenchmarkSuiteModuleInit",
        "EmptyModuleInit",
        "CoreConstantsInit",
        "EngineConstantsInit",
        "ComputeModuleInit",
        "DebugViewModuleInit",
        "WebGPUModuleInit",
        "WadWriteParticlesModuleInit",
        "WadWritePathsModuleInit",
        "FrameworkModuleStart",
        "WadWriteSequencesModuleInit",
        "WadWriteShadersModuleInit",
        "WadWriteSpritesModuleInit",
        "WadWriteTagsModuleInit",
        "WadWriteTexturesModuleInit",
        "CollisionSystemStart",
        "MotionSystemStart",
        "AlarmModuleInit",
        "ArrayModuleInit",
        "AudioModuleInit",
        "BufferModuleInit",
        "CollisionModuleInit",
        "CompatibilityCoreModuleInit",
        "ValueTypeModuleInit",
        "DateModuleInit",
        "AttachScriptDebugger",
        "GraphicsModuleInit",
        "DsModuleInit",
        "FxModuleInit",
        "EncodingModuleInit",
        "ExtensionModuleInit",
        "FileModuleInit",
        "FlexpanelModuleInit",
        "FontModuleInit",
        "TimingModuleInit",
        "GpuStateModuleInit",
        "InstanceModuleInit",
        "InputModuleInit",
        "JsonModuleInit",
        "MathModuleInit",
        "MatrixModuleInit",
        "RuntimeModuleInit",
        "NetworkModuleInit",
        "ObjectModuleInit",
        "ParticleModuleInit",
        "PathModuleInit",
        "RoomModuleInit",
        "SequenceModuleInit",
        "SkeletonModuleInit",
        "SpriteModuleInit",
        "StringModuleInit",
        "SurfaceModuleInit",
        "TextModuleInit",
        "ViewModuleInit",
        "EmptyModuleInit",
        "EffectLayerSystemStart",
        "EsArrayBufferInit",
        "EsAtomicsInit",
        "EsDataViewInit",
        "EsDateInit",
        "EsJsonInit",
        "EsMapInit",
        "EsMathInit",
        "EsPromiseInit",
        "EsProxyInit",
        "EsReflectInit",
        "EsSetInit",
        "EsSharedArrayBufferInit",
        "EsTypedArrayInit",
        "EsWeakMapInit",
        "EsWeakRefInit",
        "EsWeakSetInit",
        "SpriteManagerHookStart",
        "InstanceComponentHooksStart",
        "WebApiModuleInit",
        "PathConstantsInit",
        "ParticleConstantsInit",
        "PhysicsModuleInit",
        "ViewRenderSystemStart",
        "SequenceConstantsInit",
        "SpriteSpeedConstantsInit",
    };
    std::span<const ModuleInit> order = ModuleInitOrder();
    std::vector<std::string> names;
    for (const ModuleInit& m : order) names.push_back(m.name);
    EXPECT_EQ(names, expected);

    // The rows that run code of their own, by position (counted from 1).
    struct Row {
        size_t position;
        // A name in the list is just text, so a row could carry the right name and call another
        // function. Comparing the pointers catches that. Rows go by position because
        // EmptyModuleInit occurs twice, at 7 and 60, and a search by name would find the first.
        void (*init)();
    };
    const Row rows[] = {
        {7, EmptyModuleInit},          {8, CoreConstantsInit},     {9, EngineConstantsInit},
        {28, CompatibilityCoreModuleInit}, {31, AttachScriptDebugger}, {60, EmptyModuleInit},
        {81, PathConstantsInit},       {85, SequenceConstantsInit}, {86, SpriteSpeedConstantsInit},
    };
    // The name comparison above lets the test continue after a mismatch, so the size has to be
    // settled before indexing. Position 86 reads order[85], which would be out of range in a
    // shorter list.
    ASSERT_EQ(order.size(), 86u);
    for (const Row& row : rows) EXPECT_EQ(order[row.position - 1].init, row.init) << "position " << row.position;
}

// Every own property of the global object: name, value bits and attribute byte, in order.
struct GlobalProperty {
    uint32_t atom;
    // The raw bits are compared, not what they refer to, so a change inside an object that a
    // property holds does not show up in a snapshot.
    uint64_t bits;
    uint8_t attributes;
    bool operator==(const GlobalProperty&) const = default;
};

std::vector<GlobalProperty> GlobalSnapshot() {
    VXObjectBase* global = CurrentThread().globalObject;
    std::vector<GlobalProperty> snapshot;
    // The snapshot follows the key order of the global object, so two snapshots also differ when
    // the same properties come in another order.
    for (uint32_t atom : global->OwnAtoms()) {
        PropertyDescriptor d = global->GetOwnPropertyRecord(atom);
        snapshot.push_back({atom, d.value.bits, d.attributes});
    }
    return snapshot;
}

TEST(ModuleMaster, TheSecondEmptyInitChangesNothing) {
    std::span<const ModuleInit> order = ModuleInitOrder();
    // Runs positions 1 to 59, which leaves index 59, position 60, as the next row. The snapshot is
    // taken after them, so a difference found later can come from that single init.
    RunModuleInits(order.first(59));
    std::vector<GlobalProperty> before = GlobalSnapshot();
    // If the list shifts, this ends the test before some other init is run in the empty one's
    // place.
    ASSERT_STREQ(order[59].name, "EmptyModuleInit");
    RunModuleInits(order.subspan(59, 1));
    EXPECT_EQ(GlobalSnapshot(), before);
    // Two snapshots of an empty global object would be equal as well; this shows that the earlier
    // inits had defined something.
    EXPECT_TRUE(CurrentThread().globalObject->HasOwnPropertyByName("show_debug_message"));
}

TEST(ModuleMaster, TheWholeRunLeavesEveryConstantFamilyDefined) {
    RegisterAllModules();
    VXObjectBase* global = CurrentThread().globalObject;
    // One name stands for a family, and its presence is enough here; the values are compared in
    // EnumConstantsTest.cpp.
    for (const char* name : {"ev_create", "c_red", "path_action_stop", "seqdir_left", "spritespeed_framespergameframe"})
        EXPECT_TRUE(global->HasOwnPropertyByName(name)) << name;
}

}  // namespace
