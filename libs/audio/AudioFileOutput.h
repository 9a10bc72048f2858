// Mixing into a file instead of a sound card, on a clock the game's frames move: every run of a game
// gives the same samples and the same events on the same frames. Asked for by the environment
// variable KORVEL_AUDIO_FILE (the WAV to write); used by the tests that run games with sound on.
#pragma once

namespace vxal {
struct VXAL_ThreadFunctions;
}

namespace tw {

// True when KORVEL_AUDIO_FILE is set: installs the clock and the file sink as the output device,
// and gives in `threads` the thread hooks that hold the engine's worker threads (their passes run
// from AudioFileOutputFrame; a group's loading thread runs at once, to its end).
bool AudioFileOutputStart(const vxal::VXAL_ThreadFunctions** threads);
// One game frame of sound: the held threads' passes, 1/60 s of mixing, the clock moved on.
void AudioFileOutputFrame();
// Saves what was mixed as a 16-bit stereo 48 kHz WAV, before the engine (and its sink) goes.
void AudioFileOutputFinish();

}  // namespace tw
