// The HTTP client behind the request built-ins. Each request is a context that one worker thread
// fills over libcurl: it connects, sends, and reads the status, the final response headers and the
// whole body into memory. The main thread never waits: it starts workers, keeps at most eight
// running and the rest in a first-in first-out queue, and reaps the ended ones once a frame
// (HttpClient_Poll). No script values here: the request handlers turn contexts into events.
//
// What the client leaves to libcurl: the proxy comes from the environment (http_proxy,
// https_proxy, no_proxy), there is no response cache (so no cache flags), certificates are checked
// against the system's authorities unless the settings name a file.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tw {

struct ResolvedPath;

// Context states.
enum HttpState : int32_t {
    kHttpCreated = 1,
    kHttpReading = 3,      // final response headers read, body being read
    kHttpSending = 5,
    kHttpSendingPost = 6,  // http_request with the method "POST"
    kHttpFinished = 7,     // set by the main thread once it has seen the worker end
    kHttpQueuedPost = 8,
    kHttpQueuedGet = 9,
    kHttpQueuedRequest = 10,
    kHttpNotStarted = 11,
};

enum class HttpKind { Get, Post, Request };

constexpr int32_t kHttpInitialCapacity = 0x20000;
constexpr int32_t kHttpChunkSize = 32768;
constexpr int32_t kHttpMaxRunning = 8;

// What the client allows; tests and the benchmark change it.
struct HttpClientSettings {
    // A body longer than this fails as a read error; at most 2^31 - 1 (buffers are i32-sized).
    int64_t bodyLimit = INT32_MAX;
    // An announced length is taken as the buffer size only up to this; longer bodies grow.
    int64_t preallocateLimit = int64_t(64) << 20;
    // Response headers (one block, redirects apart) longer than this fail the request.
    size_t headerLimit = 64 * 1024;
    // A transfer slower than lowSpeedBytes a second for lowSpeedSeconds fails.
    int64_t lowSpeedBytes = 1;
    int64_t lowSpeedSeconds = 60;
    // Certificate authorities (a PEM file) instead of the system's; empty for the system's.
    std::string caFile;
};
// One request. The worker alone writes it while it runs; the main thread reads the state, the
// announced length and the received count meanwhile (atomics), and everything else only after it
// has seen the worker end.
struct HTTP_REQ_CONTEXT {
    // Capacity 0 makes no body buffer; otherwise the buffer starts filled with bytes of 255.
    explicit HTTP_REQ_CONTEXT(int32_t capacity);
    virtual ~HTTP_REQ_CONTEXT();
    HTTP_REQ_CONTEXT(const HTTP_REQ_CONTEXT&) = delete;
    HTTP_REQ_CONTEXT& operator=(const HTTP_REQ_CONTEXT&) = delete;

    // Grows the body buffer to `newCapacity` bytes (the new part is not filled: only the received
    // bytes are ever read); false when the memory cannot be had (the buffer stays as it was).
    bool Grow(int64_t newCapacity);
    // Appends a received piece, growing by three halves when the free room is too small. False
    // when the body would pass `limit` bytes or memory runs out.
    bool Append(const void* bytes, size_t length, int64_t limit);

    uint8_t* body = nullptr;
    std::string url;
    std::string responseHeaders;
    std::atomic<int32_t> state{kHttpCreated};
    int32_t serial = 0;
    int32_t httpStatus = 200;
    int64_t capacity = 0;
    std::atomic<int64_t> received{0};
    std::atomic<int64_t> contentLength{-1};
};

// GET and POST requests (and the base of http_request's).
struct HTTP_REQ_CONTEXT_WIN32 : HTTP_REQ_CONTEXT {
    using HTTP_REQ_CONTEXT::HTTP_REQ_CONTEXT;
    ~HTTP_REQ_CONTEXT_WIN32() override;

    // Copies a request body in: a text (negative length) up to its NUL, else `length` bytes; a
    // body longer than the buffer replaces it with one of exactly its length.
    void SetRequestBody(const void* bytes, int64_t length);
    // "Function: message\n", kept for the reaper's log line.
    void SetError(const char* function, const char* message);

    HttpKind kind = HttpKind::Get;
    HttpClientSettings settings;  // the client's, as the request was made
    int64_t requestBodyLength = 0;
    std::string errorText;  // empty while no error happened
    // Set when the request must stop (its handler went, or the process quits); the worker's
    // sockets are shut down so a transfer that waits wakes at once.
    std::atomic<bool> cancelled{false};
    std::atomic<bool> workerDone{false};
    // http_get_file's file: the worker writes the body there as it arrives (an empty file when
    // none came), so downloads write in parallel and hold no body in memory; savedToFile says
    // whether it was written, read once the worker has ended.
    std::unique_ptr<ResolvedPath> saveTo;
    bool savedToFile = false;
    std::mutex socketsLock;
    std::vector<int> sockets;
    void Cancel();
};

// http_request's requests: the script's method and header text.
struct HTTP_REQ_CONTEXT_FULL : HTTP_REQ_CONTEXT_WIN32 {
    using HTTP_REQ_CONTEXT_WIN32::HTTP_REQ_CONTEXT_WIN32;
    std::string method;
    std::string headers;
};

using HttpContextPtr = std::shared_ptr<HTTP_REQ_CONTEXT_WIN32>;

HttpClientSettings& HttpClient_Settings();

// The library's global state, made once by the first request. False when it cannot be had (requests
// then give null).
bool HttpClient_StaticInit();
// Each returns a new context (running, queued, or in state 11 when no thread could start), or null
// without a session. A negative body length means the body is a NUL-terminated text.
HttpContextPtr HttpClient_Get(const char* url);
// A GET whose body the worker writes to `target`, a save-area name resolved on the main thread.
HttpContextPtr HttpClient_GetFile(const char* url, const ResolvedPath& target);
HttpContextPtr HttpClient_Post(const char* url, const char* body);
HttpContextPtr HttpClient_Request(const char* url, const char* method, const char* headers, const void* body,
                                  int64_t bodyLength);
// Main thread, once a frame before the async queue polls its handlers: reaps ended workers
// (logging their errors), marks their contexts finished and starts queued requests.
void HttpClient_Poll();
// A handler lets go of its context: a queued one leaves the queue, a running one is told to stop
// (the reaper still joins it).
void HttpClient_Release(const HttpContextPtr& context);
// Stops every running request at once and joins the workers; queued requests are dropped.
void HttpClient_Shutdown();
// The four request built-ins mark HTTP as used; worker errors are logged only then.
void HttpClient_SetUsed();
int32_t HttpClient_RunningCount();
int32_t HttpClient_QueuedCount();

// "%s: %s\n" at level 5 (the client's own failures that no request records).
void HttpClient_LogError(const char* function, const char* message);

}  // namespace tw
