// The module's variables and its whole-file, folder, file-name, command-line and environment
// built-ins.
#include <string>
#include <vector>

#include "base/LoadSave.h"
#include "core/ProgramArguments.h"
#include "files/Files.h"
#include "fileio/FileModule.h"
#include "fileio/FileNames.h"
#include "fileio/FileOperations.h"
#include "twvm/Errors.h"
#include "twvm/Leaves.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// A temporary passed as the view lives until the caller's full expression ends, so it is still
// there while the script string is built from it.
VXString* FileText(std::string_view text) { return VXString::FromView(text); }

// ---- variables ----

VXString* Impl_working_directory() { return FileText(LoadSave::WorkingDirectory); }
VXString* Impl_temp_directory() { return FileText(LoadSave_GetTempDirectory()); }
VXString* Impl_program_directory() { return FileText(LoadSave::ProgramDirectory); }
int32_t Impl_game_id() { return 0; }
VXString* Impl_game_display_name() { return FileText(LoadSave::GameDisplayName); }
VXString* Impl_game_project_name() { return FileText(LoadSave::GameProjectName); }
// Without a project name the id is empty text, and the save prefix is not asked for.
VXString* Impl_game_save_id() {
    if (LoadSave::GameProjectName.empty()) return FileText("");
    return FileText(LoadSave_GetSavePrefix());
}

// Registers Impl as a getter, so a read of the variable runs the function at that moment and
// follows later changes of the value behind it. Registration itself does not call Impl, so the
// LoadSave names and directories need not be filled in yet. No setter is given.
template <auto Impl, NameLiteral Name>
void DefineFileVariable() {
    DefineAccessorProperty(nullptr, InternAtom(Name.text), Builtin<Impl, Name>, nullptr, Name.text, 0);
}

struct AttributeConstant {
    const char* name;
    int64_t value;
};
// Apart from fa_none each attribute is a bit of its own, so several can be joined in one number:
// fa_readonly with fa_hidden is 1 | 2 = 3, and fa_directory with fa_archive is 16 | 32 = 48.
// Another attribute would need an unused power of two to keep such sums unambiguous.
constexpr AttributeConstant kAttributes[] = {
    {"fa_none", 0}, {"fa_readonly", 1}, {"fa_hidden", 2},  {"fa_sysfile", 4},
    {"fa_volumeid", 8}, {"fa_directory", 16}, {"fa_archive", 32},
};

// ---- whole files and folders ----

bool Impl_file_exists(const char* filename) { return FileExists(filename); }
bool Impl_file_delete(const char* filename) { return FileDelete(filename); }
bool Impl_file_rename(const char* filename, const char* newname) { return FileRename(filename, newname); }
// Hands on FileCopy's number as it is, where deleting and renaming give a bool.
double Impl_file_copy(const char* sourceName, const char* destName) { return FileCopy(sourceName, destName); }
bool Impl_directory_exists(const char* dirName) { return DirectoryExistsFor(dirName); }
bool Impl_directory_create(const char* dirName) { return DirectoryCreate(dirName); }
void Impl_directory_destroy(const char* dirName) { DirectoryDestroy(dirName); }
// The attributes reach FileFindFirst as the script's double, without rounding or masking here.
// None of the three find built-ins takes or gives a search handle, so a script cannot tell
// file_find_next or file_find_close which search it means.
VXString* Impl_file_find_first(const char* pattern, double attrib) { return FileText(FileFindFirst(pattern, attrib)); }
VXString* Impl_file_find_next() { return FileText(FileFindNext()); }
void Impl_file_find_close() { FileFindClose(); }
double Impl_file_attributes(const char* dirName) { return FileAttributes(dirName); }

// ---- file names ----

VXString* Impl_filename_name(const char* dirName) { return FileText(FileNameName(dirName)); }

// An empty name is a script error here and in filename_dir, while the name, drive, extension and
// change-extension built-ins pass an empty string on to their functions.
VXString* Impl_filename_path(const char* dirName) {
    if (!*dirName) RaiseError("empty string passed to filename_path");
    return FileText(FileNamePath(dirName));
}

// Refuses the same input as filename_path, an empty string; just the wording of the error differs.
VXString* Impl_filename_dir(const char* dirName) {
    if (!*dirName) RaiseError("null string passed to filename_dir");
    return FileText(FileNameDir(dirName));
}

VXString* Impl_filename_drive(const char* filename) { return FileText(FileNameDrive(filename)); }
VXString* Impl_filename_ext(const char* filename) { return FileText(FileNameExt(filename)); }
VXString* Impl_filename_change_ext(const char* filename, const char* newExt) {
    return FileText(FileNameChangeExt(filename, newExt));
}

// ---- the command line and the environment ----

double Impl_parameter_count() { return static_cast<double>(ProgramArguments().size()); }

// Indexes run from 0 to parameter_count() - 1: with three words, 2 gives the last one and 3 gives
// empty text. A negative index also gives empty text, so a script can probe for optional words
// without raising an error.
VXString* Impl_parameter_string(int32_t p) {
    const std::vector<std::string>& words = ProgramArguments();
    if (p < 0 || static_cast<size_t>(p) >= words.size()) return FileText("");
    return FileText(words[static_cast<size_t>(p)]);
}

// An empty name gives empty text without a lookup in the environment.
VXString* Impl_environment_get_variable(const char* str) {
    if (!*str) return FileText("");
    return FileText(GetEnvironmentVariableUtf8(str));
}

}  // namespace

void RegisterFileVariables() {
    // Called for its effect alone; the prototype it returns is not used here.
    FindOrMakeHiddenPrototype("Object", "TWFileAttribute", 0);
    for (const AttributeConstant& constant : kAttributes)
        DefineInt64Constant(nullptr, InternAtom(constant.name), constant.value, 0);

    DefineFileVariable<Impl_working_directory, "working_directory">();
    DefineFileVariable<Impl_temp_directory, "temp_directory">();
    DefineFileVariable<Impl_program_directory, "program_directory">();
    DefineFileVariable<Impl_game_id, "game_id">();
    DefineFileVariable<Impl_game_display_name, "game_display_name">();
    DefineFileVariable<Impl_game_project_name, "game_project_name">();
    DefineFileVariable<Impl_game_save_id, "game_save_id">();
}

// The strings after a built-in's name are its parameter names, in order and one for each C++
// parameter of the wrapper, so a wrapper that gains or loses a parameter needs its line here
// changed as well.
void RegisterFileBuiltins() {
    DefineBuiltin<Impl_file_exists, "file_exists", "filename">();
    DefineBuiltin<Impl_file_delete, "file_delete", "filename">();
    DefineBuiltin<Impl_file_rename, "file_rename", "filename", "newname">();
    DefineBuiltin<Impl_file_copy, "file_copy", "sourceName", "destName">();
    DefineBuiltin<Impl_directory_exists, "directory_exists", "dirName">();
    DefineBuiltin<Impl_directory_create, "directory_create", "dirName">();
    DefineBuiltin<Impl_directory_destroy, "directory_destroy", "dirName">();
    DefineBuiltin<Impl_file_find_first, "file_find_first", "pattern", "attrib">();
    DefineBuiltin<Impl_file_find_next, "file_find_next">();
    DefineBuiltin<Impl_file_find_close, "file_find_close">();
    DefineBuiltin<Impl_file_attributes, "file_attributes", "dirName">();
    DefineBuiltin<Impl_filename_name, "filename_name", "dirName">();
    DefineBuiltin<Impl_filename_path, "filename_path", "dirName">();
    DefineBuiltin<Impl_filename_dir, "filename_dir", "dirName">();
    DefineBuiltin<Impl_filename_drive, "filename_drive", "filename">();
    DefineBuiltin<Impl_filename_ext, "filename_ext", "filename">();
    DefineBuiltin<Impl_filename_change_ext, "filename_change_ext", "filename", "newExt">();
    DefineBuiltin<Impl_parameter_count, "parameter_count">();
    DefineBuiltin<Impl_parameter_string, "parameter_string", "p">();
    DefineBuiltin<Impl_environment_get_variable, "environment_get_variable", "str">();
}

}  // namespace tw
