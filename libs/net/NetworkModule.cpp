#include "net/NetworkModule.h"

#include <cstring>
#include <variant>

#include "core/AsyncEvents.h"
#include "core/CoreHooks.h"
#include "data/BufferTable.h"
#include "data/DsMap.h"
#include "net/HostnameResolver.h"
#include "net/Multicast.h"
#include "net/NetworkBuiltins.h"
#include "net/SocketTable.h"

namespace tw {

namespace {

constexpr int32_t kEventNetworking = 68;

// The socket library links no engine code, so its start-up, per-frame and shutdown work is
// entered into the core's hook lists from here.
CoreHookNode gResolverStartup(StartupHooks, 0, net::resolver_startup);
CoreHookNode gResolverShutdown(ShutdownHooks, 0, net::resolver_shutdown);
CoreHookNode gMulticastStartup(StartupHooks, 0, net::multicast_startup);
CoreHookNode gMulticastFrame(FrameListeners, 0, net::multicast_frame);
CoreHookNode gMulticastShutdown(ShutdownHooks, 0, net::multicast_shutdown);
CoreHookNode gNetworkFrame(FrameListeners, 0, net::ProcessNetwork);

// A networking event as async_load sees it: a ds_map of its fields in order and, for data, a
// fixed buffer of the bytes that the event deletes once delivered.
void PostNetworkEvent(net::NetEvent& event) {
    const bool data = event.data != nullptr;
    int32_t bufferIndex = -1;
    if (data) {
        const auto size = static_cast<int32_t>(event.data->size());
        bufferIndex = CreateBuffer(size, kBufferFixed, 1);
        IBuffer* buffer = GetBuffer(bufferIndex);
        if (size > 0) std::memcpy(buffer->data, event.data->bytes(), static_cast<size_t>(size));
        buffer->usedSize = size;
        event.data.reset();
    }
    CDS_Map* map = CDS_Map::CreateSized(data ? 7 : 5);
    for (const auto& [key, value] : event.fields) {
        if (const auto* text = std::get_if<std::string>(&value)) {
            map->AddString(key, text->c_str());
        } else {
            const bool isBuffer = data && std::strcmp(key, "buffer") == 0;
            map->AddValue(key, BoxInt32(isBuffer ? bufferIndex : std::get<int32_t>(value)));
        }
    }
    if (data)
        PostAsyncMapEventWithBuffer(BoxLeaf(map), bufferIndex, kEventNetworking);
    else
        PostAsyncMapEvent(BoxLeaf(map), kEventNetworking);
}

}  // namespace

void NetworkModuleInit() {
    RegisterNetworkBuiltins();
    net::SetNetEventSink(PostNetworkEvent);
}

}  // namespace tw
