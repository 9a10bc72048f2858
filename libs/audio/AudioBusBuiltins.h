// The bus and effect part of the audio module's registration, in the order the module runs it.
#pragma once

namespace tw {

// The read-only global `audio_bus_main`: the main bus struct, or -1 while there is none.
void RegisterAudioBusMain();
// audio_bus_create .. audio_debug.
void RegisterAudioBusBuiltins();
// The fifteen hidden prototypes: "[[AudioResource]]", "[[AudioGroupResource]]", "[[AudioBusStruct]]"
// and the twelve effect prototypes with their accessors; a prototype already on the global object
// is reused.
void RegisterAudioStructPrototypes();

}  // namespace tw
