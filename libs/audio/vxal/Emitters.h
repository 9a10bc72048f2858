// Emitters (points in space that sounds play on, each with its falloff, gain, pitch, listener mask
// and bus) and the one listener, whose gain is the master gain.
#pragma once

#include <cstdint>
#include <vector>

namespace vxal {

struct Noise;

struct AudioEmitter {
    float position[3] = {};
    float velocity[3] = {};
    uint8_t active = 1;
    float falloff_reference = 100;
    float falloff_max = 100000;
    float falloff_factor = 1;
    float gain = 1;
    float pitch = 1;
    int32_t listener_mask = 1;
    std::vector<Noise*> voices;  // a null entry is an empty slot
};

struct AudioListener {
    float position[3] = {};
    float velocity[3] = {};
    float look_at[3] = {0, 0, 1};
    float up[3] = {0, 1, 0};
    float gain = 1;
    uint8_t changed = 0;

    // Copies position, velocity and orientation into the context and clears changed.
    void Update();
    // Stores the gain here and as the context's listener gain.
    void SetGain(float value);
};

struct ListenerInfo {
    const char* name;
    int32_t mask;
    int32_t index;
};

std::vector<AudioEmitter*>& EmitterTable();
// -1: none silently; past the end: none with a warning; inactive: none.
AudioEmitter* FindEmitter(int32_t index);

// The listener made by VXAL_Init and freed by VXAL_Shutdown; null while the engine is stopped.
AudioListener* GetListener();
void ListenerCreate();
void ListenerDestroy();

// The mask new emitters and new voices take.
int32_t GlobalListenerMask();

// Frees every emitter and empties the table (shutdown).
void EmittersShutdown();
// Tick: the voices of every active emitter take its position and velocity.
void EmittersUpdateVoices();
// Empties the slot of a voice in its emitter's list (a released voice).
void EmitterForgetVoice(AudioEmitter* emitter, const Noise* voice);
// Empties every emitter's voice list: call before voice records are freed, so no list keeps the
// address of a freed voice.
void EmittersForgetVoices();

int32_t VXAL_EmitterCreate(int32_t* out_index);
int32_t VXAL_EmitterFree(int32_t index);
int32_t VXAL_EmitterExists(int32_t index, uint8_t* out);
int32_t VXAL_EmitterSetPosition(int32_t index, double x, double y, double z);
int32_t VXAL_EmitterGetPosition(int32_t index, float* out_xyz);
int32_t VXAL_EmitterSetVelocity(int32_t index, double x, double y, double z);
int32_t VXAL_EmitterGetVelocity(int32_t index, float* out_xyz);
int32_t VXAL_EmitterSetFalloff(int32_t index, double reference, double max, double factor);
int32_t VXAL_EmitterSetGain(int32_t index, double gain);
int32_t VXAL_EmitterGetGain(int32_t index, float* out);
int32_t VXAL_EmitterSetPitch(int32_t index, double pitch);
int32_t VXAL_EmitterGetPitch(int32_t index, float* out);
int32_t VXAL_EmitterSetListenerMask(int32_t index, int32_t mask);
int32_t VXAL_EmitterGetListenerMask(int32_t index, int32_t* out);
int32_t VXAL_EmitterSetBus(int32_t index, int32_t bus);
int32_t VXAL_EmitterGetBus(int32_t index, int32_t* out_bus);
// The emitters a bus takes (indices of active emitters in order) and sending them all back to the
// main bus; they live here because they walk the emitter table.
int32_t VXAL_BusGetEmitters(int32_t bus, int32_t* out);
int32_t VXAL_BusClearEmitters(int32_t bus);

int32_t VXAL_ListenerSetPosition(int32_t listener, double x, double y, double z);
int32_t VXAL_ListenerSetVelocity(int32_t listener, double x, double y, double z);
int32_t VXAL_ListenerSetOrientation(int32_t listener, double at_x, double at_y, double at_z, double up_x, double up_y,
                                    double up_z);
int32_t VXAL_ListenerGetData(int32_t listener, float* out_12);
int32_t VXAL_ListenerSetGain(int32_t listener, float gain);
int32_t VXAL_ListenerGetGain(int32_t listener, float* out);
int32_t VXAL_ListenerGetMask(int32_t* out);
int32_t VXAL_ListenerSetMask(int32_t mask);
int32_t VXAL_ListenerGetInfo(int32_t listener, ListenerInfo* out);
int32_t VXAL_ListenerGetCount(int32_t* out);

// Tests only: frees the emitters and sets the global mask back to 1.
void EmittersResetForTests();

}  // namespace vxal
