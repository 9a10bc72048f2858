// The text and binary file built-ins: handles as int32, errors of misuse as script errors.
#include <string>

#include "fileio/FileHandles.h"
#include "fileio/FileModule.h"
#include "twvm/Errors.h"
#include "twvm/Leaves.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// Turns a handle function's error code into a script error with the matching text. The wrappers
// call it before they use the output value, so a result is returned to the script only after
// kNone.
void CheckHandle(FileHandleError error) {
    if (error != FileHandleError::kNone) RaiseError(FileHandleErrorText(error));
}

// Shared by the four ways to open a text file, with the opening function as template argument. A
// file that cannot be opened is no script error: Open reports kNone and leaves -1 in the handle,
// which the script has to test for. Only a full handle table raises.
template <FileHandleError (*Open)(const char*, int32_t&)>
double OpenText(const char* name) {
    int32_t handle = -1;
    CheckHandle(Open(name, handle));
    return handle;
}

// Follows the same rule as OpenText: -1 for a file that could not be opened, a script error when
// no handle is free.
double Impl_file_bin_open(const char* filename, int32_t mode) {
    int32_t handle = -1;
    CheckHandle(BinaryFile_Open(filename, mode, handle));
    return handle;
}

void Impl_file_bin_rewrite(int32_t ind) { CheckHandle(BinaryFile_Rewrite(ind)); }
void Impl_file_bin_close(int32_t ind) { CheckHandle(BinaryFile_Close(ind)); }

double Impl_file_bin_position(int32_t ind) {
    int32_t position = 0;
    CheckHandle(BinaryFile_Position(ind, position));
    return position;
}

double Impl_file_bin_size(int32_t ind) {
    int32_t size = 0;
    CheckHandle(BinaryFile_Size(ind, size));
    return size;
}

void Impl_file_bin_seek(int32_t ind, int32_t offset) { CheckHandle(BinaryFile_Seek(ind, offset)); }

// Reading at the end of the file raises an error instead of giving a marker value, so a script
// should compare file_bin_position with file_bin_size first.
double Impl_file_bin_read_byte(int32_t ind) {
    int32_t value = 0;
    CheckHandle(BinaryFile_ReadByte(ind, value));
    return value;
}

// Just the low eight bits are written, so 256 writes 0. On a file opened with mode 0 the call does
// nothing and raises no error.
void Impl_file_bin_write_byte(int32_t ind, int32_t byte) { CheckHandle(BinaryFile_WriteByte(ind, byte)); }

void Impl_file_text_close(int32_t n) { CheckHandle(TextFile_Close(n)); }

// Serves both file_text_read_string and file_text_readln. They differ in the Read function alone:
// the first stops before the line end, the second takes it along.
template <FileHandleError (*Read)(int32_t, std::string&)>
VXString* ReadText(int32_t ind) {
    std::string text;
    CheckHandle(Read(ind, text));
    return VXString::FromView(text);
}

double Impl_file_text_read_real(int32_t ind) {
    double value = 0;
    CheckHandle(TextFile_ReadReal(ind, value));
    return value;
}

// A handle that is not open for reading raises an error rather than giving true, so a loop on
// file_text_eof does not end quietly on a wrong handle.
template <FileHandleError (*Test)(int32_t, bool&)>
bool TestText(int32_t ind) {
    bool result = false;
    CheckHandle(Test(ind, result));
    return result;
}

void Impl_file_text_write_string(int32_t ind, const char* str) { CheckHandle(TextFile_WriteString(ind, str)); }
void Impl_file_text_write_real(int32_t ind, double db) { CheckHandle(TextFile_WriteReal(ind, db)); }
void Impl_file_text_writeln(int32_t ind) { CheckHandle(TextFile_WriteLine(ind)); }

}  // namespace

void RegisterFileHandleBuiltins() {
    DefineBuiltin<Impl_file_bin_open, "file_bin_open", "filename", "mode">();
    DefineBuiltin<Impl_file_bin_rewrite, "file_bin_rewrite", "ind">();
    DefineBuiltin<Impl_file_bin_close, "file_bin_close", "ind">();
    DefineBuiltin<Impl_file_bin_position, "file_bin_position", "ind">();
    DefineBuiltin<Impl_file_bin_size, "file_bin_size", "ind">();
    DefineBuiltin<Impl_file_bin_seek, "file_bin_seek", "ind", "offset">();
    DefineBuiltin<Impl_file_bin_read_byte, "file_bin_read_byte", "ind">();
    DefineBuiltin<Impl_file_bin_write_byte, "file_bin_write_byte", "ind", "byte">();
    // Each instantiation of OpenText, ReadText and TestText is a function of its own, so it can be
    // registered like the plain wrappers.
    DefineBuiltin<OpenText<TextFile_OpenFromString>, "file_text_open_from_string", "filename">();
    DefineBuiltin<OpenText<TextFile_OpenRead>, "file_text_open_read", "filename">();
    DefineBuiltin<OpenText<TextFile_OpenWrite>, "file_text_open_write", "filename">();
    DefineBuiltin<OpenText<TextFile_OpenAppend>, "file_text_open_append", "originalName">();
    DefineBuiltin<Impl_file_text_close, "file_text_close", "n">();
    DefineBuiltin<ReadText<TextFile_ReadString>, "file_text_read_string", "ind">();
    DefineBuiltin<Impl_file_text_read_real, "file_text_read_real", "ind">();
    DefineBuiltin<ReadText<TextFile_ReadLine>, "file_text_readln", "ind">();
    DefineBuiltin<TestText<TextFile_Eof>, "file_text_eof", "ind">();
    DefineBuiltin<TestText<TextFile_Eoln>, "file_text_eoln", "ind">();
    DefineBuiltin<Impl_file_text_write_string, "file_text_write_string", "ind", "str">();
    DefineBuiltin<Impl_file_text_write_real, "file_text_write_real", "ind", "db">();
    DefineBuiltin<Impl_file_text_writeln, "file_text_writeln", "ind">();
}

}  // namespace tw
