// The program loader: turns TWIR programs (compiled Kel, a FlatBuffers buffer described by twir.fbs)
// into function records and function objects, stores each function object as a global property
// under its function's name, and queues the programs' entry points for the top-level run.
//
// Buffers are checked before anything is made: the FlatBuffers verifier first, then every function
// (register, constant, block and context-slot indices, operand counts, code size). A refused
// program prints "Invalid IR file '<path>': <reason>" (or "Invalid IR buffer: <reason>") on
// standard output, loads nothing and makes the load return false.
//
// The loader belongs to the thread's AtomTable, which makes it on the first load and deletes it
// after the run; several programs may be loaded before the run, and their entry points queue up in
// load order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "twvm/FunctionRecord.h"
#include "twvm/Property.h"
#include "twvm/Value.h"

namespace tw {

namespace twir {
struct Program;
struct FunctionDef;
}  // namespace twir

class CScriptRef;

class TwirLoader {
public:
    TwirLoader();
    ~TwirLoader();
    TwirLoader(const TwirLoader&) = delete;
    TwirLoader& operator=(const TwirLoader&) = delete;

    // Reads the file whole through the file layer and loads it. A file that cannot be opened (a
    // folder included) prints "Could not open IR file '<path>'." (no line break) and loads nothing;
    // the result is still true. One that opens but cannot be read is refused with the file layer's
    // reason.
    bool LoadTwirFile(const char* path);
    // `name` only labels the refusal message.
    bool LoadTwirBuffer(const uint8_t* data, size_t size, const char* name = nullptr);
    // The root of a buffer that has passed the FlatBuffers verifier; the functions are checked here.
    bool LoadTwirProgram(const twir::Program* root, const char* name = nullptr);

    // Calls every queued entry point in order, then empties the queue. A script error from an entry
    // point leaves at once; the rest of the queue does not run.
    void RunEntryPoints();

    size_t PendingEntryPoints() const { return runList_.size(); }

private:
    // The function has passed the check: nothing here can fail.
    void LoadFunction(const twir::FunctionDef* f, int32_t functionTag);
    void LoadConstants(const twir::FunctionDef* f);
    void Translate(const twir::FunctionDef* f);
    void FixJumps();
    void MakeHandlerRanges(const twir::FunctionDef* f);

    // Working tables of the function being loaded; emptied, capacity kept, before each function.
    std::vector<uint32_t> code_;
    std::vector<uint16_t> blockStarts_;
    std::vector<twval> constants_;
    std::vector<PropertySlotCache> propertyCaches_;
    std::vector<HandlerRange> handlerRanges_;
    std::vector<PendingGlobal> pendingGlobals_;
    std::vector<LineEntry> lineTable_;
    std::vector<RegisterName> registerNames_;
    std::vector<CalleeName> calleeNames_;
    // Function objects of the buffer being loaded, by function index.
    std::vector<CScriptRef*> fileFunctions_;
    // Entry points waiting for the run; each holds a collector root until then, since a later
    // program may replace its global property.
    std::vector<CScriptRef*> runList_;
};

// Puts a new loader (or none) into the calling thread's program holder and deletes the old one.
void ResetTwirLoader(std::unique_ptr<TwirLoader> loader = nullptr);

// The run step's two calls: load the `--interpret` file (false: the program was refused), and run
// everything queued once.
bool LoadTwirIntoProgramHolder(const char* path);
void RunTwirTopLevel();

}  // namespace tw
