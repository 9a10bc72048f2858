// The debug overlay's Dear ImGui context and its SDL2 platform back-end. The overlay's windows and
// its drawing come later: until then it is never shown, and the frame skips its steps.
#pragma once

struct SDL_Window;

namespace tw {

struct CommonEvent;

// Makes the Dear ImGui context and starts the SDL2 back-end for the window.
void OverlayStart(SDL_Window* window);
// Shuts the back-end down and destroys the context; nothing when it was not started.
void OverlayShutdown();
bool OverlayStarted();

// Forwards window, key, mouse and text events to ImGui's input state.
void OverlayInput(const CommonEvent& event);
// Read once per framework frame.
bool OverlayShown();
// Begins the back-end's frame and ImGui's, and builds the overlay's windows.
void OverlayFrame();

}  // namespace tw
