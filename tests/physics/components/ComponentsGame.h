// The tool-built game of this folder (game/project.json), loaded once for every test here:
// obj_crate (a kinematic polygon body of four points on spr_crate), obj_sensor (a sensor circle
// that asks for no body), obj_plain (no physics keys); rm_world (a world, gravity (0.9, -12.7),
// 0.1 metres a pixel), rm_off (no world, 0.05), rm_plain (no physics keys).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "instances/Objects.h"
#include "physics/PhysicsComponents.h"
#include "rooms/Room.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"
#include "twvm/VM.h"
#include "wad/Wad.h"
#include "wad/WadReader.h"

namespace tw::physics_test {

enum : int32_t { kCrate = 0, kSensor = 1, kPlain = 2 };
enum : int32_t { kWorldRoom = 0, kOffRoom = 1, kPlainRoom = 2 };

inline void LoadComponentsGame() {
    static bool loaded = false;
    if (loaded) return;
    testing::internal::CaptureStdout();
    loaded = LoadWad(PHYSICS_COMPONENTS_GAME);
    const std::string output = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded) << output;
}

inline std::vector<uint8_t> GameFileBytes() {
    std::ifstream in(PHYSICS_COMPONENTS_GAME, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline twval Global(const char* name) { return GetGlobalObject()->GetPropertyByName(name); }

// The bytes a component writer writes for the description (the writer's file less its header).
template <class Writer>
std::vector<uint8_t> WrittenRecord(Writer writer, VXObjectBase* description) {
    const std::string path = testing::TempDir() + "physics_record.bin";
    {
        WAD wad(path);
        EXPECT_TRUE(writer(description, &wad));
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    return bytes.size() >= 8 ? std::vector<uint8_t>(bytes.begin() + 8, bytes.end()) : std::vector<uint8_t>{};
}

// A file of exactly these bytes (with the zero after its end that loaded files keep), for the
// record readers.
struct RecordFile {
    explicit RecordFile(const std::vector<uint8_t>& bytes) : storage(bytes) {
        storage.push_back(0);
        wad.size = static_cast<int32_t>(bytes.size());
        wad.data = wad.start = storage.data();
        wad.end = storage.data() + bytes.size();
    }
    std::vector<uint8_t> storage;
    LoadedWad wad;
};

}  // namespace tw::physics_test
