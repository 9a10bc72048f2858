// The debug overlay: the Dear ImGui context with its SDL2 platform back-end and the line-plot
// state, the overlay pass (the menu bar and the visible views) and the end of its ImGui frame. Its
// drawing goes through the render back-end of ui/OverlayRender.h.
#pragma once

struct SDL_Window;
struct ImDrawData;

namespace tw {

struct CommonEvent;

// Makes the Dear ImGui and plot contexts and starts the SDL2 back-end for the window. The settings
// file "imgui.ini" lives in the save area (none without one).
void OverlayStart(SDL_Window* window);
// Shuts the render and SDL2 back-ends down and destroys the contexts; nothing when not started.
void OverlayShutdown();
bool OverlayStarted();

// Forwards window, key, mouse and text events to ImGui's input state.
void OverlayInput(const CommonEvent& event);
// The settings' shown flag; the frame reads it once at its start.
bool OverlayShown();
// Begins the back-end's frame and ImGui's (at the settings' scale) and runs the overlay pass.
void OverlayFrame();
// Ends the ImGui frame begun by OverlayFrame and gives its draw data (null when none was begun).
ImDrawData* OverlayEndFrame();

// The overlay pass alone, inside an ImGui frame: the menu bar, then each visible system view and,
// while debug views are shown, each visible script view.
void OverlayPass();
// Makes the FPS view, appends it to the system views and remembers it (once).
void MakeFpsView();

}  // namespace tw
