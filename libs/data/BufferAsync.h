// Asynchronous buffer saves and loads. A request copies what it needs when it is made and becomes
// a job in the async event queue, which does the file work on the main thread when it next
// processes its handlers and then delivers the save/load event (72) with a map of "id" (the job's
// event id), "status" (1 when every file was written or read, else 0) and "error" (always 0).
//
// Requests made between buffer_async_group_begin and buffer_async_group_end gather into one job
// whose files live in a folder named for the group ("default" outside a group); a group holds
// saves or loads, never both. A pending load holds a reference on its buffer, so the buffer cannot
// be deleted before the job is done.
#pragma once

#include <cstdint>

#include "twvm/Value.h"

namespace tw {

constexpr int32_t kEventAsyncSaveLoad = 72;

// The job's event id, or -1 when the request joined an open group.
int32_t BufferSaveAsync(int32_t index, const char* fileName, int32_t offset, int32_t size);
int32_t BufferLoadAsync(int32_t index, const char* fileName, int32_t offset, int32_t size);

void BufferGroupBegin(const char* name);
// Starts the open group's job and closes the group; returns the job's event id.
int32_t BufferGroupEnd();
// 1 for an option the groups know (its value converted as the option says), else 0.
int32_t BufferGroupOption(const char* option, const twval& value);

// Drops the pending requests and closes the group, releasing the references of pending loads.
// For tests, which share one process.
void ResetBufferAsyncState();

}  // namespace tw
