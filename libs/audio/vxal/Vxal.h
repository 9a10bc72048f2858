// The audio library's common ground: result codes, the last-error text, the device error check,
// the id ranges that name sounds, and the five tables of platform functions (allocator, files,
// logger, mutexes, threads) that the host installs before the library starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace vxal {

// Result codes of every VXAL_ entry point.
constexpr int32_t kVxalOk = 0;
constexpr int32_t kVxalFailed = 1;
constexpr int32_t kVxalNotInitialised = 2;
constexpr int32_t kVxalNullArgument = 3;
constexpr int32_t kVxalWrongState = 4;
constexpr int32_t kVxalNoSuchObject = 5;
constexpr int32_t kVxalNoSuchInstance = 6;
constexpr int32_t kVxalOutOfRange = 7;
constexpr int32_t kVxalEmpty = 8;

// Log levels the library uses.
constexpr int kVxalLogError = 2;
constexpr int kVxalLogWarning = 3;
constexpr int kVxalLogInfo = 4;
constexpr int kVxalLogDebug = 5;

struct VXAL_AllocatorFunctions {
    void* (*allocate)(size_t size);
    void* (*reallocate)(void* pointer, size_t size);
    void (*release)(void* pointer);
};

struct VXAL_FileSystemFunctions {
    void* (*open)(const char* path, void* context, void* (*on_opened)(void* file, void* context),
                  void* (*on_failed)(void* context));
    int (*close)(void* file);
    size_t (*read)(void* buffer, size_t element_size, size_t count, void* file);
    int (*seek)(void* file, long offset, int origin);
    long (*tell)(void* file);
};

struct VXAL_LoggerFunctions {
    void (*log)(int level, const char* format, ...);
};

struct VXAL_MutexFunctions {
    void* (*create)();
    void (*destroy)(void* handle);
    void (*lock)(void* handle);
    void (*unlock)(void* handle);
};

struct VXAL_ThreadFunctions {
    int (*create)(void** out_handle, void (*function)(void* argument), void* argument);
    void (*destroy)(void* handle);
    void (*sleep)(uint32_t milliseconds);
    int (*stop_requested)(void* handle);
};

// The setters copy a record in; null installs the defaults. A record with any null operation is
// refused (3) and the installed hooks stay.
int32_t VXAL_SetAllocator(const VXAL_AllocatorFunctions* functions);
int32_t VXAL_SetFileSystem(const VXAL_FileSystemFunctions* functions);
int32_t VXAL_SetLogger(const VXAL_LoggerFunctions* functions);
int32_t VXAL_SetMutexFunctions(const VXAL_MutexFunctions* functions);
int32_t VXAL_SetThreadFunctions(const VXAL_ThreadFunctions* functions);
const char* VXAL_GetLastError();
int32_t VXAL_DbToLinear(double decibels, double* out);

// The installed hooks, for the library's own use.
const VXAL_AllocatorFunctions& VxalAllocator();
const VXAL_FileSystemFunctions& VxalFiles();
const VXAL_MutexFunctions& VxalMutexes();
const VXAL_ThreadFunctions& VxalThreads();
void VxalLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Formats a failure into the last-error text (1,023 characters at most) and returns the code.
int32_t VxalFail(int32_t code, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The common failures.
int32_t VxalNullArgument();

// The device layer's error word (0 or one of 0xA001 to 0xA005).
int32_t VxalDeviceError();
void VxalSetDeviceError(int32_t code);
const char* VxalDeviceErrorText(int32_t code);

// Reads and clears the device error; a non-zero code is logged at level 2 with the step, the file,
// the function and the line of the check, and returned.
int32_t CheckDeviceError(const char* step, const char* file, const char* function, int line);
#define VXAL_CHECK(step) ::vxal::CheckDeviceError(step, __FILE_NAME__, __func__, __LINE__)

// Sounds are named by one id whose range of 100,000 picks the table.
enum class SoundTable { Asset, BufferSound, Queue, Stream };
struct SoundSlot {
    SoundTable table;
    int32_t slot;
};
constexpr int32_t kFirstInstanceId = 400001;
// The table and slot an asset-range id names; false for a negative id. Ids of 400,000 and up read
// as sound assets by their last five digits.
bool SoundSlotOf(int32_t id, SoundSlot* out);
// True when an id that may be an asset or an instance names an instance.
constexpr bool IsInstanceId(int32_t id) { return id >= 400000; }

// A scoped hold of a mutex made by the mutex hook.
class VxalLock {
public:
    explicit VxalLock(void* mutex) : mutex_(mutex) { VxalMutexes().lock(mutex_); }
    ~VxalLock() { VxalMutexes().unlock(mutex_); }
    VxalLock(const VxalLock&) = delete;
    VxalLock& operator=(const VxalLock&) = delete;

private:
    void* mutex_;
};

// "Now" for the whole library in nanoseconds: CLOCK_MONOTONIC unless a clock is injected (tests).
int64_t VxalNow();
void VxalSetClock(int64_t (*clock)());

}  // namespace vxal
