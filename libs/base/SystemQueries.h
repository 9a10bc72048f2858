// Single operating-system services that built-ins need: the message box, the user's language
// and region, and the machine's identifier. Main thread only.
#pragma once

#include <string>
#include <vector>

namespace tw {

// Shows a message box captioned with the game's display name (LoadSave::GameDisplayName). With
// a window, the hook that the window installed shows it; without one the text goes to standard
// output as one line and the call returns at once, so a headless run never blocks.
void ShowMessageBox(const char* text);

// Installed by the window: shows a box over the window and returns when it is closed.
using MessageBoxHook = void (*)(const char* caption, const char* text);
void SetMessageBoxHook(MessageBoxHook hook);
// Whether a window installed its hook, so a box can be shown at all.
bool HasMessageBoxHook();

// The language ("de") and region ("AT") of the user's locale: the first of LC_ALL, LC_MESSAGES
// and LANG that is set, read as language[_REGION][.encoding][@modifier]. "C", "POSIX" or no
// locale give empty texts. Each returns its own static buffer, overwritten by every call.
const char* GetLocaleLanguage();
const char* GetLocaleRegion();
// The parsing of the two above, for one locale text.
void SplitLocaleName(const std::string& locale, std::string& language, std::string& region);

// A new memory-manager text (the caller frees it with TW_FREE): the machine's identifier from
// /etc/machine-id, else /var/lib/dbus/machine-id; "NOT SUPPORTED" when neither can be read.
char* GetMachineId();
// The same from the first readable, non-empty file of the list.
char* GetMachineIdFrom(const std::vector<std::string>& files);

}  // namespace tw
