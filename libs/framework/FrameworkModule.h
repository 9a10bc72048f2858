// The room-change built-ins of the room module: room_goto, room_goto_next, room_goto_previous and
// room_restart.
#pragma once

namespace tw {

void RegisterRoomChangeBuiltins();

}  // namespace tw
