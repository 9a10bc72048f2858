// The audio built-ins of playback, sounds, emitters, listeners, groups, buffer sounds, queues,
// recording, sync groups and streams.
#pragma once

namespace tw {

// Registers them on the global object, in registration order.
void RegisterAudioPlaybackBuiltins();

}  // namespace tw
