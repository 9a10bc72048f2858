// The registered audio module over a running engine whose output is a file sink at 44.1 kHz, with
// the main bus struct made as audio start makes it. Everything is torn down again, so the tests run
// in any order in one process.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "ScriptCalls.h"
#include "audio/AudioBusStruct.h"
#include "audio/AudioEffectStruct.h"
#include "audio/vxal/ALCdevice.h"
#include "audio/vxal/AudioMixer.h"
#include "audio/vxal/Devices.h"
#include "audio/vxal/Emitters.h"
#include "audio/vxal/Engine.h"
#include "audio/vxal/Vxal.h"
#include "twvm/Accessor.h"
#include "twvm/Atoms.h"
#include "twvm/Heap.h"
#include "twvm/Object.h"
#include "twvm/Property.h"

namespace audiofx_test {

using namespace tw;
using namespace tw::test;

inline std::vector<std::string>& EngineLog() {
    static std::vector<std::string> lines;
    return lines;
}
inline void CaptureEngineLog(int, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    EngineLog().push_back(text);
}

inline vxal::ALCdevice_struct* OpenSink44k() {
    auto* sink = new vxal::ALCdevice_filesink(vxal::AL_FORMAT_STEREO_FLOAT32, 44100);
    vxal::InitialisePanning(*sink);
    return sink;
}

// A script object value with number properties, as a struct literal gives.
inline twval Struct(std::vector<std::pair<const char*, twval>> members = {}) {
    VXObjectBase* o = NewEmptyObject();
    for (auto& [name, value] : members) o->SetPropertyByName(name, value);
    return BoxObject(o);
}
inline twval Effect(int32_t type, twval params = kUnset) {
    return params == kUnset ? CallGlobal("audio_effect_create", {BoxInt32(type)})
                            : CallGlobal("audio_effect_create", {BoxInt32(type), params});
}
inline twval Get(twval object, const char* name) { return ValueToObjectOrNull(object)->OpGetByName(name); }
inline void Set(twval object, const char* name, twval value) { ValueToObjectOrNull(object)->OpSetByName(name, value); }
inline double Number(twval v) { return ValueIsInt32(v) ? ValueInt32(v) : ValueDouble(v); }
inline twval MainBus() { return CurrentThread().globalObject->OpGetByName("audio_bus_main"); }
// Calls an accessor function of a prototype's property on `self`.
inline twval CallAccessor(const char* prototype, const char* name, bool setter, twval self, std::vector<twval> args) {
    VXObjectBase* proto = ValueToObjectOrNull(CurrentThread().globalObject->GetPropertyByName(prototype));
    const twval record = proto->GetOwnPropertyRecord(InternAtom(name)).value;
    CScriptRef* f = nullptr;
    if (VXIndexedAccessor* indexed = ValueAs<VXIndexedAccessor>(record))
        f = setter ? indexed->Setter() : indexed->Getter();
    else if (VXAccessor* accessor = DescriptorAccessor(record))
        f = setter ? accessor->Setter() : accessor->Getter();
    EXPECT_NE(f, nullptr) << prototype << "." << name;
    return InvokeFunction(self, BoxObject(f), static_cast<int32_t>(args.size()), args.data());
}
inline AudioEffectStruct* EffectOf(twval v) { return AsAudioEffectStruct(v); }
inline size_t MixerEffects() { return vxal::GetMixer()->effects.size(); }
inline size_t MixerBuses() { return vxal::GetMixer()->buses.size(); }

class AudioFxTest : public ::testing::Test {
protected:
    void SetUp() override {
        static const vxal::VXAL_LoggerFunctions logger{CaptureEngineLog};
        vxal::VXAL_SetLogger(&logger);
        EngineLog().clear();
        vxal::VxalSetOutputDeviceOpener(OpenSink44k);
        vxal::EngineResetForTests();
        vxal::VXAL_Init();
        CreateMainAudioBusStruct();
    }

    void TearDown() override {
        ReleaseMainAudioBusStruct();
        // The structs made here die while the engine still runs, freeing their buses and effects.
        GCSetMode(0);
        GCCollectFull();
        GCCollectFull();
        GCSetMode(2);
        vxal::VXAL_Shutdown();
        vxal::EngineResetForTests();
        vxal::EmittersResetForTests();
        vxal::VxalSetOutputDeviceOpener(nullptr);
        vxal::VXAL_SetLogger(nullptr);
    }

    // What the interface logs (the engine's refusals among it).
    LogCapture log;
};

}  // namespace audiofx_test
