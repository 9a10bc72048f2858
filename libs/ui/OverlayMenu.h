// The overlay's main menu bar: the view lists, the overlay's own settings and the version texts.
// It is drawn through a small interface so that the menus' texts and states can be checked
// without a display; the overlay draws it with Dear ImGui.
#pragma once

namespace tw {

class OverlayMenuUi {
public:
    virtual ~OverlayMenuUi() = default;
    virtual bool BeginMainMenuBar() = 0;
    virtual void EndMainMenuBar() = 0;
    virtual bool BeginMenu(const char* label, bool enabled) = 0;
    virtual void EndMenu() = 0;
    // Draws an item without a shortcut; true when it was chosen in this frame.
    virtual bool MenuItem(const char* label, bool selected, bool enabled) = 0;
    // The two version texts at the right of the bar.
    virtual void VersionTexts(const char* runtime, const char* game) = 0;
};

// Dear ImGui's menus (the overlay's ImGui frame must have begun).
OverlayMenuUi& ImGuiMenuUi();

// Draws the menu bar and applies what was chosen to the views and the overlay settings.
void DrawOverlayMenuBar(OverlayMenuUi& ui);

}  // namespace tw
