// What the layer, layer background and layer sprite built-ins share: the layer argument (a name or
// an id of a layer of the layer target room) and their level-5 messages.
#pragma once

#include <cstdint>

#include "base/Log.h"
#include "rooms/LayerManager.h"
#include "twvm/Converters.h"
#include "twvm/Leaves.h"
#include "twvm/Registration.h"

namespace tw {

// A layer argument: a string is a name, compared ignoring ASCII case; anything else is converted
// to an int32 id by the wrapper, so a failing conversion names the argument.
struct LayerArg {
    twval value;
};

template <>
struct ArgumentConverter<LayerArg> {
    static LayerArg Convert(const twval& v) { return LayerArg{ValueIsString(v) ? v : BoxInt32(ArgToInt32(v))}; }
};

inline CLayer* FindLayer(CRoomTW* room, const LayerArg& layer) {
    if (!room) return nullptr;
    if (ValueIsString(layer.value)) return LayerManager::GetLayerByName(room, ArgToString(layer.value)->Text());
    return LayerManager::GetLayerById(room, ArgToInt32(layer.value));
}

// "<builtin>() - <text>" at level 5, which the default level does not write.
inline void LogLayerMessage(const char* builtin, const char* text) {
    log::Write(log::kDetail, "{}() - {}", builtin, text);
}

}  // namespace tw
