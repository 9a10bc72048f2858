#include "ui/Overlay.h"

#include <imgui.h>
#include <backends/imgui_impl_sdl.h>

#include "input/InputListeners.h"

namespace tw {

namespace {

bool gStarted = false;

}  // namespace

void OverlayStart(SDL_Window* window) {
    if (gStarted) return;
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    // No settings file is written into the game's folder.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplSDL2_InitForSDLRenderer(window);
    gStarted = true;
}

void OverlayShutdown() {
    if (!gStarted) return;
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    gStarted = false;
}

bool OverlayStarted() { return gStarted; }

void OverlayInput(const CommonEvent& event) {
    if (gStarted && event.raw) ImGui_ImplSDL2_ProcessEvent(event.raw);
}

bool OverlayShown() { return false; }

void OverlayFrame() {
    if (!gStarted) return;
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
}

}  // namespace tw
