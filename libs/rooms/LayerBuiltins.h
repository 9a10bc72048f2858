// The layer families of the room module, defined in the module's order by RoomModuleInit.
#pragma once

namespace tw {

// layer_create through layer_element_move.
void DefineLayerBuiltins();
// layer_script_begin, layer_script_end, layer_shader and the three getters.
void DefineLayerScriptBuiltins();
// layer_set_target_room, layer_get_target_room, layer_reset_target_room.
void DefineLayerTargetRoomBuiltins();
// The layer_background_ functions.
void DefineLayerBackgroundBuiltins();

}  // namespace tw
