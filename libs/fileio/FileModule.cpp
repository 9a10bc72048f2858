/*
 * Registers the module's script names group by group, then puts the save area and the handle
 * tables in their starting state.
 */
#include "fileio/FileModule.h"

#include "base/LoadSave.h"
#include "net/HttpBuiltins.h"

namespace tw {

void FileModuleInit() {
    RegisterFileVariables();
    RegisterFileHandleBuiltins();
    RegisterFileBuiltins();
    RegisterIniBuiltins();
    RegisterHttpBuiltins();
    RegisterFileDataBuiltins();
    FileModuleReset();
}

void FileModuleReset() {
    LoadSave_Init();
    ResetFileHandles();
}

}  // namespace tw
