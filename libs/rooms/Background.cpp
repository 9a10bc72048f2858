#include "rooms/Background.h"

#include "rooms/Room.h"

namespace tw {

CBackgroundTW* ValueToBackground(const twval& value) { return ValueAs<CBackgroundTW>(value); }

void RegisterRoomTypes() {
    CRoomTW::StaticTypeId();
    CBackgroundTW::StaticTypeId();
}

namespace {
// Rooms first, then tilesets, before anything asks for either.
const bool kTypesRegistered = (RegisterRoomTypes(), true);
}  // namespace

}  // namespace tw
