/*
 * Keeps the library-wide state behind the platform layer: the five hook records, the last-error
 * text, the device error word and the clock. Setters copy a complete record over the installed
 * one, and library code reaches the hooks through the Vxal accessors and VxalLog. The records are
 * plain globals with no lock, so hosts install them before library threads use them. Failures
 * travel as a returned code plus text from VxalFail, while device errors wait in an atomic word
 * until CheckDeviceError takes and logs them.
 */
#include "audio/vxal/Vxal.h"

#include "audio/vxal/AudioMemory.h"

#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

namespace vxal {
namespace {

// Default hooks: the C run time, a recursive mutex and a thread with a stop flag.
void* DefaultAllocate(size_t size) { return std::malloc(size); }
void* DefaultReallocate(void* pointer, size_t size) { return std::realloc(pointer, size); }
void DefaultRelease(void* pointer) { std::free(pointer); }

// The result is whatever the chosen callback returns, not the file itself. The caller therefore
// gets its handle, or its failure value, from on_opened or on_failed, and context passes through
// untouched.
void* DefaultOpen(const char* path, void* context, void* (*on_opened)(void*, void*), void* (*on_failed)(void*)) {
    FILE* file = std::fopen(path, "rb");
    return file ? on_opened(file, context) : on_failed(context);
}
int DefaultClose(void* file) { return std::fclose(static_cast<FILE*>(file)); }
size_t DefaultRead(void* buffer, size_t size, size_t count, void* file) {
    return std::fread(buffer, size, count, static_cast<FILE*>(file));
}
int DefaultSeek(void* file, long offset, int origin) { return std::fseek(static_cast<FILE*>(file), offset, origin); }
long DefaultTell(void* file) { return std::ftell(static_cast<FILE*>(file)); }

// The level is ignored. Flushing after each message gets the text out even if the process dies
// right afterwards.
void DefaultLog(int, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

// Recursive, so a thread that already holds the mutex may lock it again; each lock then needs its
// own unlock.
void* DefaultMutexCreate() { return new std::recursive_mutex; }
void DefaultMutexDestroy(void* handle) { delete static_cast<std::recursive_mutex*>(handle); }
void DefaultMutexLock(void* handle) { static_cast<std::recursive_mutex*>(handle)->lock(); }
void DefaultMutexUnlock(void* handle) { static_cast<std::recursive_mutex*>(handle)->unlock(); }

// The stop flag is only a request: the thread's function has to poll it through
// DefaultThreadStopRequested and return by itself.
struct DefaultThread {
    std::thread thread;
    std::atomic<bool> stop{false};
};
int DefaultThreadCreate(void** out, void (*function)(void*), void* argument) {
    auto* handle = new DefaultThread;
    handle->thread = std::thread(function, argument);  // throws std::system_error when it cannot start
    *out = handle;
    return 1;
}
// Raises the stop flag before joining, then frees the handle, which must not be used afterwards.
// The join blocks until the thread's function returns, so a function that never polls the flag
// blocks the caller too.
void DefaultThreadDestroy(void* handle) {
    auto* thread = static_cast<DefaultThread*>(handle);
    thread->stop.store(true);
    // A thread cannot join itself, so this case throws before the join; the flag is already set by
    // then and the handle is not freed.
    if (thread->thread.get_id() == std::this_thread::get_id()) {
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    }
    thread->thread.join();
    delete thread;
}
// Declared ahead because DefaultThreadSleep needs it before its definition below.
int64_t MonotonicNow();

// On the real clock even when "now" is injected: a frozen test clock must not stop a sleep.
void DefaultThreadSleep(uint32_t milliseconds) {
    // Works towards a fixed end time, because nanosleep can return early on a signal; the loop
    // then sleeps only for what is left. A 1,500 ms sleep starts with a wait of 1 second and
    // 500,000,000 nanoseconds.
    int64_t end = MonotonicNow() + int64_t(milliseconds) * 1000000;
    for (int64_t now = MonotonicNow(); now < end; now = MonotonicNow()) {
        timespec wait{(end - now) / 1000000000, (end - now) % 1000000000};
        nanosleep(&wait, nullptr);
    }
}
int DefaultThreadStopRequested(void* handle) { return static_cast<DefaultThread*>(handle)->stop.load() ? 1 : 0; }

constexpr VXAL_AllocatorFunctions kDefaultAllocator{DefaultAllocate, DefaultReallocate, DefaultRelease};
constexpr VXAL_FileSystemFunctions kDefaultFiles{DefaultOpen, DefaultClose, DefaultRead, DefaultSeek, DefaultTell};
constexpr VXAL_LoggerFunctions kDefaultLogger{DefaultLog};
constexpr VXAL_MutexFunctions kDefaultMutexes{DefaultMutexCreate, DefaultMutexDestroy, DefaultMutexLock,
                                              DefaultMutexUnlock};
constexpr VXAL_ThreadFunctions kDefaultThreads{DefaultThreadCreate, DefaultThreadDestroy, DefaultThreadSleep,
                                               DefaultThreadStopRequested};

// The library starts on the defaults, so that no hook is ever a null call.
VXAL_AllocatorFunctions g_allocator = kDefaultAllocator;
VXAL_FileSystemFunctions g_files = kDefaultFiles;
VXAL_LoggerFunctions g_logger = kDefaultLogger;
VXAL_MutexFunctions g_mutexes = kDefaultMutexes;
VXAL_ThreadFunctions g_threads = kDefaultThreads;

// One buffer shared by all failures: each new failure overwrites it, and a success leaves the old
// text in place.
char g_last_error[1024] = "";
std::atomic<int32_t> g_device_error{0};

int64_t MonotonicNow() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}
// Atomic, so the clock can be swapped while other threads read the time.
std::atomic<int64_t (*)()> g_clock{MonotonicNow};

// Shared body of the setters: ops lists the member pointers that must be non-null in the given
// record.
template <typename Record, typename... Ops>
int32_t Install(Record& target, const Record* given, const Record& defaults, const char* refusal, Ops... ops) {
    if (!given) {
        target = defaults;
        return kVxalOk;
    }
    // The fold tests each listed operation before the target is written, so a refused record
    // leaves the installed hooks whole.
    if (((given->*ops == nullptr) || ...)) return VxalFail(kVxalNullArgument, "%s", refusal);
    target = *given;
    return kVxalOk;
}

}  // namespace

int32_t VXAL_SetAllocator(const VXAL_AllocatorFunctions* functions) {
    if (functions) {
        int32_t result = Install(g_allocator, functions, kDefaultAllocator,
                                 "Required allocator function was not supplied\n", &VXAL_AllocatorFunctions::allocate,
                                 &VXAL_AllocatorFunctions::reallocate, &VXAL_AllocatorFunctions::release);
        // Leaving here on a refusal also keeps sample memory on the old pair, so both stay in step
        // with g_allocator.
        if (result != kVxalOk) return result;
    } else {
        // reallocate is never called, so a null record keeps the one installed.
        g_allocator.allocate = kDefaultAllocator.allocate;
        g_allocator.release = kDefaultAllocator.release;
    }
    // Sample memory (bus blocks, the scratch, effect lines) comes from the same pair.
    AudioMemoryFunctions memory{g_allocator.allocate, g_allocator.release};
    SetAudioMemoryFunctions(&memory);
    return kVxalOk;
}

int32_t VXAL_SetFileSystem(const VXAL_FileSystemFunctions* functions) {
    return Install(g_files, functions, kDefaultFiles, "Required filesystem function was not supplied\n",
                   &VXAL_FileSystemFunctions::open, &VXAL_FileSystemFunctions::close, &VXAL_FileSystemFunctions::read,
                   &VXAL_FileSystemFunctions::seek, &VXAL_FileSystemFunctions::tell);
}

int32_t VXAL_SetLogger(const VXAL_LoggerFunctions* functions) {
    return Install(g_logger, functions, kDefaultLogger, "Required logging function was not supplied\n",
                   &VXAL_LoggerFunctions::log);
}

int32_t VXAL_SetMutexFunctions(const VXAL_MutexFunctions* functions) {
    return Install(g_mutexes, functions, kDefaultMutexes, "Required mutex function was not supplied\n",
                   &VXAL_MutexFunctions::create, &VXAL_MutexFunctions::destroy, &VXAL_MutexFunctions::lock,
                   &VXAL_MutexFunctions::unlock);
}

int32_t VXAL_SetThreadFunctions(const VXAL_ThreadFunctions* functions) {
    return Install(g_threads, functions, kDefaultThreads, "Required thread function was not supplied\n",
                   &VXAL_ThreadFunctions::create, &VXAL_ThreadFunctions::destroy, &VXAL_ThreadFunctions::sleep,
                   &VXAL_ThreadFunctions::stop_requested);
}

const char* VXAL_GetLastError() { return g_last_error; }

// Amplitude decibels: 0 gives 1, -20 gives 0.1 and 20 gives 10.
int32_t VXAL_DbToLinear(double decibels, double* out) {
    if (!out) return VxalNullArgument();
    *out = std::pow(10.0, decibels / 20.0);
    return kVxalOk;
}

const VXAL_AllocatorFunctions& VxalAllocator() { return g_allocator; }
const VXAL_FileSystemFunctions& VxalFiles() { return g_files; }
const VXAL_MutexFunctions& VxalMutexes() { return g_mutexes; }
const VXAL_ThreadFunctions& VxalThreads() { return g_threads; }

// Formats here first, cutting at 2,047 characters, and hands the result over behind "%s", so
// percent signs in the finished text are not read as format directives by the hook.
void VxalLog(int level, const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_logger.log(level, "%s", text);
}

// Returns the code it was given, so a caller can record the text and leave in one return
// statement. It does not log.
int32_t VxalFail(int32_t code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_last_error, sizeof g_last_error, format, args);
    va_end(args);
    return code;
}

int32_t VxalNullArgument() { return VxalFail(kVxalNullArgument, "A given parameter was nullptr\n"); }

int32_t VxalDeviceError() { return g_device_error.load(std::memory_order_relaxed); }
void VxalSetDeviceError(int32_t code) { g_device_error.store(code, std::memory_order_relaxed); }

const char* VxalDeviceErrorText(int32_t code) {
    switch (code) {
        case 0xA001: return "Invalid name";
        case 0xA002: return "Invalid enum";
        case 0xA003: return "Invalid value";
        case 0xA004: return "Invalid operation";
        case 0xA005: return "Out of memory";
        default: return "Unknown error";
    }
}

int32_t CheckDeviceError(const char* step, const char* file, const char* function, int line) {
    // Exchange reads and clears in one step; with a separate load and store, an error set in
    // between by another thread would be lost. The word holds one code, so a later error replaces
    // one not yet checked.
    int32_t code = g_device_error.exchange(0, std::memory_order_relaxed);
    if (code == 0) return 0;
    VxalLog(kVxalLogError, "OpenAL Error: %d (%s)\n    After: %s\n    In file: %s\n    In function: %s\n    On line: %d\n",
            code, VxalDeviceErrorText(code), step, file, function, line);
    return code;
}

// The quotient by 100,000 picks the table and the remainder the slot: 200,007 is queue slot 7 and
// 50 is sound asset 50. An instance id such as 400,012 falls to the default and reads as asset 12,
// so callers that may hold an instance test IsInstanceId first. For a negative id, out is left
// unwritten.
bool SoundSlotOf(int32_t id, SoundSlot* out) {
    if (id < 0) return false;
    switch (id / 100000) {
        case 1: out->table = SoundTable::BufferSound; break;
        case 2: out->table = SoundTable::Queue; break;
        case 3: out->table = SoundTable::Stream; break;
        default: out->table = SoundTable::Asset; break;
    }
    out->slot = id % 100000;
    return true;
}

int64_t VxalNow() { return g_clock.load(std::memory_order_relaxed)(); }
// Null puts the monotonic clock back, so VxalNow always has a function to call.
void VxalSetClock(int64_t (*clock)()) { g_clock.store(clock ? clock : MonotonicNow); }

}  // namespace vxal
