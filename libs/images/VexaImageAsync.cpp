// Decoding encoded images on a job-system worker.
#include "images/VexaImage.h"
#include "jobs/JobSystem.h"

namespace tw {

// Decodes an image inside a job and hands it over through a holder on the stack, so the callback
// must take the pointer before it returns. Null bytes or a failed decode still reach the callback,
// with a null image.
void RunAsyncImageDecode(AsyncVexaImagePayload& payload) {
    if (!payload.callback) return;
    VexaImage* holder = nullptr;
    if (payload.bytes && payload.length <= uint64_t(SIZE_MAX)) {
        holder = VexaImage::Decode(payload.bytes, size_t(payload.length));
    }
    payload.callback(&holder, payload.userValue);
}

bool VexaImage::DecodeAsync(const void* bytes, uint64_t length, AsyncImageCallback callback, uint64_t userValue,
                            int32_t jobGroup) {
    if (!callback || length < 4) return false;
    JobManager* jobs = GetJobManager();
    if (!jobs) return false;
    AsyncVexaImagePayload payload;
    payload.bytes = static_cast<const uint8_t*>(bytes);
    payload.length = length;
    payload.callback = callback;
    payload.userValue = userValue;
    auto* task = new TaskFunction<AsyncVexaImagePayload>(RunAsyncImageDecode, payload);
    // Every negative group becomes -1, and a returned id of -1 means the push was refused.
    int64_t id = jobs->Push(task, jobGroup < 0 ? -1 : jobGroup, nullptr, 0, false);
    return id != -1;
}

}  // namespace tw
