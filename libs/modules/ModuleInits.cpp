#include "modules/ModuleInits.h"

// Every init here is still empty: its module, or the engine system it starts, is not built yet.
namespace tw {

// The game file: the built-ins that write its chunks, and its chunk readers.
void WadWriteBackgroundsModuleInit() {}
void WadWriteExtensionsModuleInit() {}
void WadWriteEffectsModuleInit() {}
void WadWriteFontsModuleInit() {}
void WadWriteParticlesModuleInit() {}
void WadWriteSequencesModuleInit() {}

// Runtime start-up and the framework.
void ExtensionModuleInit() {}

// Graphics built-ins.
void EmptyModuleInit() {}

// Flex layout panels and debug views.

// Instances, objects, events and components.
void MotionSystemStart() {}
void SpriteManagerHookStart() {}
void InstanceComponentHooksStart() {}
void SequenceSystemInit() {}

// Files, networking and the debugger connection.

// Particles, effects and filters.
void FxModuleInit() {}
void ParticleModuleInit() {}
void EffectLayerSystemStart() {}
void ParticleConstantsInit() {}

// Sequences, animation curves and timelines.
void SequenceModuleInit() {}

}  // namespace tw
