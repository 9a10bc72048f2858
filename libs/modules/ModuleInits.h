// The module inits and system starts that the registration master runs, grouped by the part of the
// engine that builds them. Those not built yet are empty: each group moves into its own files when
// its module lands.
#pragma once

namespace tw {

// The game file: the built-ins that write its chunks, and its chunk readers.
void WadWriteAudioModuleInit();
void WadWriteBackgroundsModuleInit();
void WadWriteExtensionsModuleInit();
void WadWriteEffectsModuleInit();
void WadWriteFontsModuleInit();
void WadWriteParticlesModuleInit();
void WadWritePathsModuleInit();
void WadWriteSequencesModuleInit();
void WadWriteShadersModuleInit();
void WadWriteSpritesModuleInit();
// Their chunk readers so far (modules/WadModules.cpp): the tags, the texture chunks and, run by
// CoreConstantsInit, the core chunks.
void WadWriteTagsModuleInit();
void WadWriteTexturesModuleInit();
void RegisterCoreChunkHandlers();

// Runtime start-up and the framework.
void FrameworkModuleStart();
void ExtensionModuleInit();
// The framework's engine system; run by EngineConstantsInit.
void RegisterFrameworkSystem();

// Core language built-ins.
void BenchmarkSuiteModuleInit();
void ValueTypeModuleInit();
void DateModuleInit();
void EncodingModuleInit();
void TimingModuleInit();
void MathModuleInit();
void MatrixModuleInit();
void RuntimeModuleInit();
void StringModuleInit();

// Graphics built-ins. EmptyModuleInit registers nothing; the master runs it twice.
void EmptyModuleInit();
void GraphicsModuleInit();
void GpuStateModuleInit();
void SurfaceModuleInit();
void ViewModuleInit();

// WebGPU and compute shaders.
void ComputeModuleInit();
void WebGPUModuleInit();

// Flex layout panels and debug views.
void DebugViewModuleInit();
void FlexpanelModuleInit();

// Instances, objects, events and components.
void MotionSystemStart();
void AlarmModuleInit();
void InstanceModuleInit();
void ObjectModuleInit();
// event_perform_async, which ObjectModuleInit defines at its place among the event built-ins.
void DefineEventPerformAsync();
void SpriteManagerHookStart();
void InstanceComponentHooksStart();
// Run by SequenceConstantsInit and SpriteSpeedConstantsInit.
void SequenceSystemInit();
void SpriteManagerSystemInit();

// Collision, motion and paths.
void CollisionSystemStart();
void CollisionModuleInit();
void PathModuleInit();
// Run by PathConstantsInit.
void PathSystemInit();

// Data structures, arrays, buffers and JSON.
void ArrayModuleInit();
void BufferModuleInit();
void DsModuleInit();
void JsonModuleInit();

// Audio.
void AudioModuleInit();

// Files, networking and the debugger connection.

// Particles, effects and filters.
void FxModuleInit();
void ParticleModuleInit();
void EffectLayerSystemStart();
void ParticleConstantsInit();

// Fonts and text.
void FontModuleInit();
void TextModuleInit();

// Input.
void InputModuleInit();

// Rooms, layers and tilemaps.
void RoomModuleInit();

// Sequences, animation curves and timelines.
void SequenceModuleInit();

// Sprites and skeletal animation.
void SkeletonModuleInit();
void SpriteModuleInit();

// The standard built-in objects of the language beyond the VM's own, and the web-API shims.
void EsArrayBufferInit();
void EsAtomicsInit();
void EsDataViewInit();
void EsDateInit();
void EsJsonInit();
void EsMathInit();
void EsPromiseInit();
void EsProxyInit();
void EsReflectInit();
void EsSharedArrayBufferInit();
void EsTypedArrayInit();
void WebApiModuleInit();

// Physics.
void PhysicsModuleInit();

// The render core.
void ViewRenderSystemStart();

}  // namespace tw
