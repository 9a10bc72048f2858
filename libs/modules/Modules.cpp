/*
 * Registers the engine's built-ins and starts its systems by running a fixed table of plain
 * functions in sequence. RegisterAllModules is the start-up path: it sizes the current thread's
 * global object, sets up Symbol and the GPU type ids, then hands the table to RunModuleInits,
 * which calls the entries one after another. ModuleInitOrder gives out the same table read-only,
 * but the steps ahead of it are not entries, so running that span alone leaves them out. The inits
 * take no arguments and return nothing, so their work shows only in the state they change.
 */
#include "modules/Modules.h"

#include "modules/EnumConstants.h"
#include "es/EsCollections.h"
#include "es/Proxy.h"
#include "es/Reflect.h"
#include "es/Symbol.h"
#include "fileio/FileModule.h"
#include "gpuapi/GpuObjects.h"
#include "modules/ModuleInits.h"
#include "net/NetworkModule.h"
#include "kelcore/Vexa_Compatibility_Kel_Core.h"
#include "debugger/ScriptDebugger.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {

// Moving an entry can change a result: a name defined by both MathModuleInit and EsMathInit would
// end as EsMathInit's, because that one stands further down. Inits that another init runs, such as
// RegisterCoreChunkHandlers under CoreConstantsInit or PathSystemInit under PathConstantsInit,
// have no entry of their own, since one here would run them a second time. A new init takes effect
// at start-up once it is listed here or called from a listed one.
constexpr ModuleInit kModuleInits[] = {
    {"WadWriteAudioModuleInit", WadWriteAudioModuleInit},
    {"WadWriteBackgroundsModuleInit", WadWriteBackgroundsModuleInit},
    {"WadWriteExtensionsModuleInit", WadWriteExtensionsModuleInit},
    {"WadWriteEffectsModuleInit", WadWriteEffectsModuleInit},
    {"WadWriteFontsModuleInit", WadWriteFontsModuleInit},
    {"BenchmarkSuiteModuleInit", BenchmarkSuiteModuleInit},
    {"EmptyModuleInit", EmptyModuleInit},
    {"CoreConstantsInit", CoreConstantsInit},
    {"EngineConstantsInit", EngineConstantsInit},
    {"ComputeModuleInit", ComputeModuleInit},
    {"DebugViewModuleInit", DebugViewModuleInit},
    {"WebGPUModuleInit", WebGPUModuleInit},
    {"WadWriteParticlesModuleInit", WadWriteParticlesModuleInit},
    {"WadWritePathsModuleInit", WadWritePathsModuleInit},
    {"FrameworkModuleStart", FrameworkModuleStart},
    {"WadWriteSequencesModuleInit", WadWriteSequencesModuleInit},
    {"WadWriteShadersModuleInit", WadWriteShadersModuleInit},
    {"WadWriteSpritesModuleInit", WadWriteSpritesModuleInit},
    {"WadWriteTagsModuleInit", WadWriteTagsModuleInit},
    {"WadWriteTexturesModuleInit", WadWriteTexturesModuleInit},
    {"CollisionSystemStart", CollisionSystemStart},
    {"MotionSystemStart", MotionSystemStart},
    {"AlarmModuleInit", AlarmModuleInit},
    {"ArrayModuleInit", ArrayModuleInit},
    {"AudioModuleInit", AudioModuleInit},
    {"BufferModuleInit", BufferModuleInit},
    {"CollisionModuleInit", CollisionModuleInit},
    {"CompatibilityCoreModuleInit", CompatibilityCoreModuleInit},
    {"ValueTypeModuleInit", ValueTypeModuleInit},
    {"DateModuleInit", DateModuleInit},
    {"AttachScriptDebugger", AttachScriptDebugger},
    {"GraphicsModuleInit", GraphicsModuleInit},
    {"DsModuleInit", DsModuleInit},
    {"FxModuleInit", FxModuleInit},
    {"EncodingModuleInit", EncodingModuleInit},
    {"ExtensionModuleInit", ExtensionModuleInit},
    {"FileModuleInit", FileModuleInit},
    {"FlexpanelModuleInit", FlexpanelModuleInit},
    {"FontModuleInit", FontModuleInit},
    {"TimingModuleInit", TimingModuleInit},
    {"GpuStateModuleInit", GpuStateModuleInit},
    {"InstanceModuleInit", InstanceModuleInit},
    {"InputModuleInit", InputModuleInit},
    {"JsonModuleInit", JsonModuleInit},
    {"MathModuleInit", MathModuleInit},
    {"MatrixModuleInit", MatrixModuleInit},
    {"RuntimeModuleInit", RuntimeModuleInit},
    {"NetworkModuleInit", NetworkModuleInit},
    {"ObjectModuleInit", ObjectModuleInit},
    {"ParticleModuleInit", ParticleModuleInit},
    {"PathModuleInit", PathModuleInit},
    {"RoomModuleInit", RoomModuleInit},
    {"SequenceModuleInit", SequenceModuleInit},
    {"SkeletonModuleInit", SkeletonModuleInit},
    {"SpriteModuleInit", SpriteModuleInit},
    {"StringModuleInit", StringModuleInit},
    {"SurfaceModuleInit", SurfaceModuleInit},
    {"TextModuleInit", TextModuleInit},
    {"ViewModuleInit", ViewModuleInit},
    {"EmptyModuleInit", EmptyModuleInit},
    {"EffectLayerSystemStart", EffectLayerSystemStart},
    {"EsArrayBufferInit", EsArrayBufferInit},
    {"EsAtomicsInit", EsAtomicsInit},
    {"EsDataViewInit", EsDataViewInit},
    {"EsDateInit", EsDateInit},
    {"EsJsonInit", EsJsonInit},
    {"EsMapInit", EsMapInit},
    {"EsMathInit", EsMathInit},
    {"EsPromiseInit", EsPromiseInit},
    {"EsProxyInit", EsProxyInit},
    {"EsReflectInit", EsReflectInit},
    {"EsSetInit", EsSetInit},
    {"EsSharedArrayBufferInit", EsSharedArrayBufferInit},
    {"EsTypedArrayInit", EsTypedArrayInit},
    {"EsWeakMapInit", EsWeakMapInit},
    {"EsWeakRefInit", EsWeakRefInit},
    {"EsWeakSetInit", EsWeakSetInit},
    {"SpriteManagerHookStart", SpriteManagerHookStart},
    {"InstanceComponentHooksStart", InstanceComponentHooksStart},
    {"WebApiModuleInit", WebApiModuleInit},
    {"PathConstantsInit", PathConstantsInit},
    {"ParticleConstantsInit", ParticleConstantsInit},
    {"PhysicsModuleInit", PhysicsModuleInit},
    {"ViewRenderSystemStart", ViewRenderSystemStart},
    {"SequenceConstantsInit", SequenceConstantsInit},
    {"SpriteSpeedConstantsInit", SpriteSpeedConstantsInit},
};

}  // namespace

// The table has static storage, so the span stays valid for the whole run and callers need not
// copy it.
std::span<const ModuleInit> ModuleInitOrder() { return kModuleInits; }

// Calls through the pointers without a null test, so an entry needs a real function; an empty span
// runs nothing. The names play no part in the run. An exception leaving an init would end the loop
// there, with the later inits not run and the earlier ones not undone.
void RunModuleInits(std::span<const ModuleInit> inits) {
    for (const ModuleInit& m : inits) m.init();
}

// The global object's properties once every module has registered (about 3,030 today), with some
// room: its slot array and property map are sized for them at once instead of doubling through
// every size on the way.
constexpr uint32_t kRegisteredGlobals = 3400;

void RegisterAllModules() {
    // The thread must already have its global object, as the pointer is used unchecked. Reserving
    // pays off only before the properties are added, hence its place ahead of the first init;
    // 3,400 against about 3,030 leaves some 370 spare.
    CurrentThread().globalObject->ReserveProperties(kRegisteredGlobals);
    // Symbol and its registry come first: module inits and scripts find the well-known symbols on it.
    EsSymbolInit();
    // The GPU classes' type ids come before any module that names them.
    RegisterGpuTypes();
    // The table goes last, so its inits can count on Symbol and the GPU type ids wherever they
    // stand in it.
    RunModuleInits(kModuleInits);
}

}  // namespace tw
