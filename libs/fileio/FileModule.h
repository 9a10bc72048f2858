// The file module: for now only its set-up of the save area; the file built-ins come later.
#pragma once

namespace tw {

// Sets up the save area (LoadSave_Init), which makes the program's folder the current folder.
// Runs during built-in registration, before any game file is loaded.
void FileModuleInit();

}  // namespace tw
