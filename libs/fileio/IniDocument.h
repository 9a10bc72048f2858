// The file module's one open INI document. Scripts keep settings in one document at a time: opening
// another closes the first, and closing saves a named document that was changed. Main thread only.
#pragma once

#include <string>

#include "base/IniFile.h"

namespace tw {

// The open document, or null when none is open.
IniFile* IniDocument_Current();

// Closes the open document, then opens one without a file name from the text; it is never saved.
void IniDocument_OpenFromText(const char* text);
// For a non-empty name: closes the open document, then opens the named one from the save area, else
// from the bundle. A file in neither place gives an empty document that keeps the name, so that a
// write and a close create it in the save area. An empty name changes nothing.
void IniDocument_Open(const char* fileName);
// Makes the open document's text form (saving it first when it has a name and was changed) and
// destroys it. The text form, or the empty text when no document was open.
std::string IniDocument_Close();

// ini_write_real's text of a number: the C format "%f", in full however long it is.
std::string IniDocument_RealText(double value);

}  // namespace tw
