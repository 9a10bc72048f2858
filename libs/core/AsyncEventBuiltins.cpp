// event_perform_async: a script queues an asynchronous event that carries one of its maps.
#include <memory>

#include "core/AsyncEvents.h"
#include "data/DsMap.h"
#include "modules/ModuleInits.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// Delivered at the next processing of the queue, with `async_load` = map while the Other event of
// that number runs on the room's instances; a number that is not an asynchronous event runs none.
// The queued event holds the map alive until then.
void Impl_event_perform_async(int32_t type, CDS_Map* map) {
    AsyncEventQueue_Add(std::make_unique<AsyncEvent>(type, BoxLeaf(map)));
}

}  // namespace

void DefineEventPerformAsync() {
    DefineBuiltin<Impl_event_perform_async, "event_perform_async", "type", "map">({.attributes = 0});
}

}  // namespace tw
