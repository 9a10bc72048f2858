// A current room for the camera and coordinate code: its size, eight views, the visible rectangle it
// is given, follow targets and the frame number, all set by the test.
#pragma once

#include <map>
#include <utility>

#include "render/Camera.h"

namespace twtest {

struct FakeRoom {
    bool present = true;
    int32_t width = 640, height = 480;
    bool viewsOn = true;
    tw::RoomViewRecord views[8];
    int32_t visible[4] = {};
    int visibleWrites = 0;
    std::map<int32_t, std::pair<float, float>> targets;
    int64_t frame = 0;

    // The installed room, or null while there is none. A function-local static lets the header
    // hold it without a definition in a source file.
    static FakeRoom*& Current() {
        static FakeRoom* room = nullptr;
        return room;
    }

    // The callbacks capture nothing and look up Current() when called, so fields changed after
    // installing show in their next answer. The table is static because its address is handed over
    // and has to outlive this call.
    void Install() {
        Current() = this;
        static tw::CameraRoomInterface api;
        // The one callback that may run with no room installed; the others need Current() to be
        // set.
        api.hasCurrentRoom = [] { return Current() && Current()->present; };
        api.roomSize = [](int32_t& w, int32_t& h) {
            w = Current()->width;
            h = Current()->height;
        };
        api.viewsEnabled = [] { return Current()->viewsOn; };
        // The index has to be 0 to 7, the bounds of views.
        api.roomView = [](int32_t i, tw::RoomViewRecord& out) {
            out = Current()->views[i];
            return true;
        };
        api.setVisibleRect = [](int32_t l, int32_t t, int32_t r, int32_t b) {
            FakeRoom* room = Current();
            room->visible[0] = l, room->visible[1] = t, room->visible[2] = r, room->visible[3] = b;
            ++room->visibleWrites;
        };
        api.visibleRect = [](int32_t& l, int32_t& t, int32_t& r, int32_t& b) {
            const FakeRoom* room = Current();
            l = room->visible[0], t = room->visible[1], r = room->visible[2], b = room->visible[3];
        };
        // An unknown target returns false and leaves x and y as they were.
        api.targetPosition = [](int32_t target, float& x, float& y) {
            auto it = Current()->targets.find(target);
            if (it == Current()->targets.end()) return false;
            x = it->second.first;
            y = it->second.second;
            return true;
        };
        api.frameNumber = [] { return Current()->frame; };
        tw::SetCameraRoomInterface(&api);
    }

    // A room replaced by a later Install() leaves the newer one in place.
    ~FakeRoom() {
        if (Current() == this) {
            tw::SetCameraRoomInterface(nullptr);
            Current() = nullptr;
        }
    }
};

}  // namespace twtest
