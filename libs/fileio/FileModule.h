// The file module: variables, file handles, whole files and folders, file names, the command line,
// the environment, INI, HTTP requests, zip and CSV. Its names are defined in one fixed order.
#pragma once

namespace tw {

// Defines every name of the module in order, then runs FileModuleReset. Runs during built-in
// registration, before any game file is loaded.
void FileModuleInit();

// Sets up the save area (LoadSave_Init, which makes the program's folder the current folder) and
// empties the text and binary file tables.
void FileModuleReset();

// The groups of the module, each defining its names in the module's order.
void RegisterFileVariables();       // working_directory ... game_save_id (FileBuiltins.cpp)
void RegisterFileHandleBuiltins();  // file_bin_*, file_text_* (FileHandleBuiltins.cpp)
void RegisterFileBuiltins();        // file_exists ... environment_get_variable (FileBuiltins.cpp)
void RegisterIniBuiltins();         // ini_* (IniBuiltins.cpp)
void RegisterFileDataBuiltins();    // zip_unzip, load_csv, game_save (FileDataBuiltins.cpp)
void ResetFileHandles();            // empties both handle tables (FileHandles.cpp)

}  // namespace tw
