/*
 * Runs HTTP transfers on worker threads and hands the results back to the main thread. A request
 * call builds a context, and Start either gives it a thread or queues it. RunRequest then drives
 * libcurl, whose callbacks fill the context through a Transfer: OnHeader picks the final header
 * block, OnBody stores the body in memory or in a file, and flags tell why a callback refused
 * data. The worker sets workerDone as its last write, after which HttpClient_Poll joins it and
 * marks the context finished. ClientState belongs to the main thread.
 */
#include "net/HttpClient.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <system_error>
#include <thread>

#include "base/LoadSave.h"
#include "base/Log.h"
#include "base/SaveAreaFiles.h"

namespace tw {

namespace {

// The thread must be joined before its entry is removed or overwritten, because destroying or
// assigning over a joinable std::thread ends the process. The context reference keeps the request
// alive until it is reaped, even when its handler has let go.
struct RunningRequest {
    std::thread thread;
    HttpContextPtr context;
};

// Main thread only; workers take a copy of the settings as they start.
struct ClientState {
    bool initTried = false;
    bool session = false;
    bool used = false;
    std::vector<RunningRequest> running;
    std::deque<HttpContextPtr> queue;
    HttpClientSettings settings;
};

// Never destroyed: worker threads may still run when the process exits.
ClientState& Client() {
    static ClientState* state = new ClientState();
    return *state;
}

std::atomic<int32_t> gSerial{0};

// One transfer's bookkeeping, on the worker's stack.
struct Transfer {
    HTTP_REQ_CONTEXT_WIN32* context = nullptr;
    CURL* easy = nullptr;
    HttpClientSettings settings;
    std::string block;  // the header block being received
    size_t blockBytes = 0;
    bool finalHeaders = false;
    // The refusal flags record why a callback stopped the transfer. libcurl reports just a write
    // error for that, so RunRequest looks at them before the result code.
    bool bodyTooLarge = false;
    bool headersTooLarge = false;
    bool outOfMemory = false;
    int file = -1;             // http_get_file: the file the body goes into as it arrives
    bool fileFailed = false;   // it could not be opened or written
};

// A 3xx block with a Location is followed by another block; only the last one counts.
bool IsRedirectBlock(long code, const std::string& block) {
    if (code < 300 || code >= 400) return false;
    size_t start = 0;
    while (start < block.size()) {
        size_t end = block.find('\n', start);
        if (end == std::string::npos) end = block.size();
        if (end - start >= 9 && strncasecmp(block.c_str() + start, "location:", 9) == 0) return true;
        start = end + 1;
    }
    return false;
}

// The block just ended is the final one: status, headers, announced length, then state 3.
bool TakeFinalHeaders(Transfer& t) {
    HTTP_REQ_CONTEXT_WIN32& c = *t.context;
    // Set before anything can fail, so a refusal here is not repeated by OnBody or after the
    // transfer, and FailedPhase counts later errors as read errors.
    t.finalHeaders = true;
    long code = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
    c.httpStatus = static_cast<int32_t>(code);
    c.responseHeaders = t.block;
    curl_off_t length = -1;
    if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) length = -1;
    // An unknown length comes back as -1 and leaves contentLength at its starting -1. The length
    // is stored before the state, so a main thread that sees state 3 can already read it.
    if (length >= 0) c.contentLength.store(length);
    c.state.store(kHttpReading);
    if (length > t.settings.bodyLimit) {
        // Refused before a byte of it is stored, let alone allocated.
        t.bodyTooLarge = true;
        return false;
    }
    // A large announcement is not trusted with memory up front: past the limit the body grows as
    // it arrives.
    if (!c.saveTo && length >= 0 && c.capacity < length + 1 && length + 1 <= t.settings.preallocateLimit &&
        !c.Grow(length + 1)) {
        // Reached when the announced size plus one spare byte could not be had: 200,000 announced
        // bytes ask for 200,001, while 131,071 fit the starting buffer of 131,072 and ask for
        // nothing.
        t.outOfMemory = true;
        return false;
    }
    return true;
}

// Gathers header lines into t.block until a blank line ends the block, then decides whether it is
// the final one. When a 302 with a Location is followed by a 200, the first block is dropped as
// the second status line arrives, and the second goes to TakeFinalHeaders. Returning fewer bytes
// than were given makes libcurl abort the transfer.
size_t OnHeader(char* bytes, size_t size, size_t count, void* user) {
    Transfer& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (n >= 5 && std::memcmp(bytes, "HTTP/", 5) == 0) {
        t.block.clear();
        t.blockBytes = 0;
    }
    t.blockBytes += n;
    if (t.blockBytes > t.settings.headerLimit) {
        t.headersTooLarge = true;
        return 0;
    }
    t.block.append(bytes, n);
    const bool blank = (n == 2 && bytes[0] == '\r' && bytes[1] == '\n') || (n == 1 && bytes[0] == '\n');
    if (!blank || t.finalHeaders) return n;
    long code = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200 || IsRedirectBlock(code, t.block)) return n;  // an interim or redirect block
    return TakeFinalHeaders(t) ? n : 0;
}

// Opens the request's file (truncated) the first time; false when it cannot be had.
bool OpenBodyFile(Transfer& t) {
    if (t.file < 0 && !t.fileFailed) {
        t.file = LoadSave_OpenResolvedForWrite(*t.context->saveTo, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666, true);
        t.fileFailed = t.file < 0;
    }
    return t.file >= 0;
}

// http_get_file's body goes straight into its file; the received count still grows, so progress
// reads the same. A failed write is reported by the final event, not as a failed transfer.
size_t WriteBodyPiece(Transfer& t, const char* bytes, size_t n) {
    HTTP_REQ_CONTEXT_WIN32& c = *t.context;
    const int64_t have = c.received.load();
    if (have + static_cast<int64_t>(n) > t.settings.bodyLimit) {
        t.bodyTooLarge = true;
        return 0;
    }
    // write may take less than it was given, so the loop goes on from what was stored. When the
    // file cannot be opened the loop is skipped and the bytes are still counted.
    for (size_t done = 0; OpenBodyFile(t) && done < n;) {
        const ssize_t written = write(t.file, bytes + done, n - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            t.fileFailed = true;
            break;
        }
        done += static_cast<size_t>(written);
    }
    c.received.store(have + static_cast<int64_t>(n));
    return n;
}

// Body bytes that arrive before a final header block was recognised make the current block the
// final one. Without a target file the data is appended in pieces of at most 32,768 bytes, so the
// received count moves in steps: 80,000 bytes become 32,768, 32,768 and 14,464.
size_t OnBody(char* bytes, size_t size, size_t count, void* user) {
    Transfer& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (!t.finalHeaders && !TakeFinalHeaders(t)) return 0;
    if (t.context->saveTo) return WriteBodyPiece(t, bytes, n);
    for (size_t done = 0; done < n;) {
        const size_t piece = std::min(n - done, static_cast<size_t>(kHttpChunkSize));
        const int64_t before = t.context->capacity;
        if (!t.context->Append(bytes + done, piece, t.settings.bodyLimit)) {
            if (t.context->received.load() + static_cast<int64_t>(piece) > t.settings.bodyLimit)
                t.bodyTooLarge = true;
            else
                t.outOfMemory = before == t.context->capacity;
            return 0;
        }
        done += piece;
    }
    return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->context->cancelled.load() ? 1 : 0;
}

// Sockets are recorded so a cancel can shut them down and wake a transfer that waits.
curl_socket_t OnOpenSocket(void* user, curlsocktype, struct curl_sockaddr* address) {
    HTTP_REQ_CONTEXT_WIN32& c = *static_cast<Transfer*>(user)->context;
    // Cancel sets its flag under this same lock. Either the socket is recorded first and Cancel
    // shuts it down, or the flag is seen here and no socket is made; without the lock a new socket
    // could slip between the two.
    std::lock_guard<std::mutex> lock(c.socketsLock);
    if (c.cancelled.load()) return CURL_SOCKET_BAD;
    const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd >= 0) c.sockets.push_back(fd);
    return fd;
}

int OnCloseSocket(void* user, curl_socket_t fd) {
    HTTP_REQ_CONTEXT_WIN32& c = *static_cast<Transfer*>(user)->context;
    {
        // The descriptor leaves the list before it is closed. The system may hand out the same
        // number again at once, and Cancel would then shut down an unrelated descriptor.
        std::lock_guard<std::mutex> lock(c.socketsLock);
        c.sockets.erase(std::remove(c.sockets.begin(), c.sockets.end(), fd), c.sockets.end());
    }
    return ::close(fd);
}

// Looks for a header by name in CRLF-separated text, ignoring case. The colon must follow the name
// directly, so "Accept" does not match "Accept-Language: en", where a hyphen stands in its place.
bool HasHeader(const std::string& headers, const char* name) {
    const size_t length = std::strlen(name);
    size_t start = 0;
    while (start < headers.size()) {
        size_t end = headers.find("\r\n", start);
        if (end == std::string::npos) end = headers.size();
        if (end - start > length && strncasecmp(headers.c_str() + start, name, length) == 0 &&
            headers[start + length] == ':')
            return true;
        start = end + 2;
    }
    return false;
}

// Which call of the request failed, by what curl reports.
const char* FailedPhase(const Transfer& t, CURLcode code) {
    if (t.finalHeaders) return "InternetReadFile";
    long redirects = 0;
    curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_COUNT, &redirects);
    if (redirects == 0) {
        switch (code) {
            case CURLE_URL_MALFORMAT:
            case CURLE_UNSUPPORTED_PROTOCOL:
            case CURLE_COULDNT_RESOLVE_PROXY:
            case CURLE_COULDNT_RESOLVE_HOST:
            case CURLE_COULDNT_CONNECT:
                return "InternetConnect";
            case CURLE_OPERATION_TIMEDOUT: {
                curl_off_t connected = 0;
                curl_easy_getinfo(t.easy, CURLINFO_CONNECT_TIME_T, &connected);
                // A timeout counts as a connect failure only when no connection was made, which
                // libcurl shows as a connect time of 0.
                if (connected == 0) return "InternetConnect";
                break;
            }
            default:
                break;
        }
    }
    return "HttpSendRequest";
}

// The worker: one request from start to end on its own thread.
// The file of http_get_file once the transfer has ended: made (empty) when no byte came, closed;
// false when it could not be opened or written.
bool CloseBodyFile(Transfer& t) {
    // After a failed write the file is still open, so it is closed all the same and fileFailed
    // turns the result to false.
    if (!OpenBodyFile(t)) return false;
    const bool closed = close(t.file) == 0;
    t.file = -1;
    return closed && !t.fileFailed;
}

// Takes the context by value so this thread holds its own reference. Each way out has to call
// finish, because the reaper joins only workers that have set workerDone.
void RunRequest(HttpContextPtr keep) {
    HTTP_REQ_CONTEXT_WIN32& c = *keep;
    Transfer t;
    t.context = &c;
    t.settings = c.settings;
    CURL* easy = curl_easy_init();
    CURLU* url = curl_url();
    struct curl_slist* headers = nullptr;
    t.easy = easy;

    // workerDone comes last, as savedToFile and errorText may be read once it is seen. The easy
    // handle is cleaned up while the Transfer still exists, since that can close connections
    // through OnCloseSocket, which uses it. A cancelled request just closes a file it had open and
    // leaves savedToFile false.
    const auto finish = [&] {
        curl_slist_free_all(headers);
        curl_url_cleanup(url);
        if (easy) curl_easy_cleanup(easy);
        if (c.saveTo && !c.cancelled.load()) {
            c.savedToFile = CloseBodyFile(t);
        } else if (t.file >= 0) {
            close(t.file);
        }
        c.workerDone.store(true);
    };
    if (!easy || !url) {
        c.SetError("InternetConnect", curl_easy_strerror(CURLE_OUT_OF_MEMORY));
        finish();
        return;
    }

    // Split the URL; the password is never sent. http on port 443 is a secure connection too.
    const CURLUcode parsed = curl_url_set(url, CURLUPART_URL, c.url.c_str(), 0);
    if (parsed != CURLUE_OK) {
        HttpClient_LogError("InternetCanonicalizeUrl", curl_url_strerror(parsed));
        c.SetError("InternetConnect", curl_easy_strerror(CURLE_URL_MALFORMAT));
        finish();
        return;
    }
    curl_url_set(url, CURLUPART_PASSWORD, nullptr, 0);
    char* port = nullptr;
    // CURLU_DEFAULT_PORT fills in the scheme's own port when the URL names none, so a plain http
    // URL reads as 80 and stays http, while one with an explicit 443 is switched to https.
    if (curl_url_get(url, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK && std::strcmp(port, "443") == 0)
        curl_url_set(url, CURLUPART_SCHEME, "https", 0);
    curl_free(port);

    curl_easy_setopt(easy, CURLOPT_CURLU, url);
    // Without this libcurl may use signals for name lookup timeouts, which does not work with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Tarnwick HTTP");
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(kHttpChunkSize));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, OnOpenSocket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &t);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, OnCloseSocket);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, &t);
    // No limit is set on the total time, so a long download may go on while it keeps moving. With
    // the default settings, less than 1 byte a second for 60 seconds ends it as a timeout.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(t.settings.lowSpeedBytes));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(t.settings.lowSpeedSeconds));
    if (!t.settings.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, t.settings.caFile.c_str());

    // The method, the headers and the body by kind.
    const auto sendBody = [&] {
        // The explicit size lets the body hold zero bytes; otherwise libcurl would measure it as
        // text. Setting POSTFIELDS makes the request a POST, with the empty text standing for no
        // body, unless a custom method replaces the name.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(c.requestBodyLength));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, c.requestBodyLength > 0 ? reinterpret_cast<char*>(c.body) : "");
    };
    // A header name with nothing after the colon removes the one libcurl would add itself. Here
    // that is the 100-continue expectation, which could make larger bodies wait for an interim
    // reply.
    headers = curl_slist_append(headers, "Expect:");
    int32_t sendingState = kHttpSending;
    if (c.kind == HttpKind::Get) {
        headers = curl_slist_append(headers, "Accept:");
    } else if (c.kind == HttpKind::Post) {
        headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
        sendBody();
    } else {
        const auto& full = static_cast<const HTTP_REQ_CONTEXT_FULL&>(c);
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, full.method.c_str());
        // Without NOBODY, libcurl would wait for the body that a HEAD response announces but does
        // not send.
        if (full.method == "HEAD") curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        // The comparison is case-sensitive. POST shows state 6 and GET state 5, while another
        // method, such as PUT, keeps state 1 until its headers arrive.
        if (full.method == "POST")
            sendingState = kHttpSendingPost;
        else if (full.method != "GET")
            sendingState = c.state.load();
        if (full.method == "GET" && !HasHeader(full.headers, "Accept")) headers = curl_slist_append(headers, "Accept:");
        // Only the script's own content type goes out.
        if (!HasHeader(full.headers, "Content-Type")) headers = curl_slist_append(headers, "Content-Type:");
        size_t start = 0;
        while (start < full.headers.size()) {
            size_t end = full.headers.find("\r\n", start);
            if (end == std::string::npos) end = full.headers.size();
            if (end > start) headers = curl_slist_append(headers, full.headers.substr(start, end - start).c_str());
            start = end + 2;
        }
        if (c.requestBodyLength > 0 || full.method == "POST") sendBody();
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    c.state.store(sendingState);

    CURLcode result = curl_easy_perform(easy);
    // A transfer can end well on a block that looked like an interim or redirect one, with no body
    // after it, so that block is made final here. The return value is dropped because a refusal
    // shows in the flags tested next.
    if (result == CURLE_OK && !t.finalHeaders && !t.block.empty()) TakeFinalHeaders(t);
    if (c.cancelled.load()) {
        // Nobody waits for this one any more.
    } else if (t.bodyTooLarge) {
        c.SetError("InternetReadFile", curl_easy_strerror(CURLE_FILESIZE_EXCEEDED));
    } else if (t.outOfMemory) {
        c.SetError("InternetReadFile", curl_easy_strerror(CURLE_OUT_OF_MEMORY));
    } else if (t.headersTooLarge) {
        c.SetError("HttpSendRequest", "Response headers too large");
    } else if (result != CURLE_OK) {
        c.SetError(FailedPhase(t, result), curl_easy_strerror(result));
    }
    finish();
}

// Copies the settings, so later changes affect new requests alone. With eight running, the ninth
// is queued under a state that tells its kind. When no thread can be made, the context is returned
// in state 11 and is in neither list, so HttpClient_Poll does not touch it.
HttpContextPtr Start(HttpContextPtr c) {
    ClientState& client = Client();
    c->settings = client.settings;
    if (static_cast<int32_t>(client.running.size()) >= kHttpMaxRunning) {
        c->state.store(c->kind == HttpKind::Post ? kHttpQueuedPost
                       : c->kind == HttpKind::Get ? kHttpQueuedGet
                                                  : kHttpQueuedRequest);
        client.queue.push_back(c);
        return c;
    }
    try {
        client.running.push_back(RunningRequest{std::thread(RunRequest, c), c});
    } catch (const std::system_error& e) {
        HttpClient_LogError("Create Http Thread", e.what());
        c->state.store(kHttpNotStarted);
    }
    return c;
}

// The session: libcurl's global state, made on the first request.
bool OpenSession() {
    ClientState& client = Client();
    if (!client.session && !HttpClient_StaticInit()) {
        HttpClient_LogError("InternetOpen", curl_easy_strerror(CURLE_FAILED_INIT));
        return false;
    }
    return true;
}

// The type and the kind must match: HttpKind::Request needs HTTP_REQ_CONTEXT_FULL, because
// RunRequest casts by kind.
template <class Context>
std::shared_ptr<Context> MakeContext(const char* url, HttpKind kind) {
    auto c = std::make_shared<Context>(kHttpInitialCapacity);
    c->url = url ? url : "";
    c->kind = kind;
    return c;
}

void StartQueued() {
    ClientState& client = Client();
    if (client.queue.empty()) return;
    HttpContextPtr c = client.queue.front();
    client.queue.pop_front();
    // The state is reset before the thread exists, so this cannot overwrite a state the worker has
    // set.
    c->state.store(kHttpCreated);
    if (static_cast<int32_t>(client.running.size()) < kHttpMaxRunning) {
        try {
            client.running.push_back(RunningRequest{std::thread(RunRequest, c), c});
            return;
        } catch (const std::system_error& e) {
            HttpClient_LogError("Create Http Thread", e.what());
            c->state.store(kHttpNotStarted);
            return;
        }
    }
    HttpClient_LogError("Create Http Thread", "too many requests running");
    c->state.store(kHttpNotStarted);
}

}  // namespace

// ---- contexts ----

HTTP_REQ_CONTEXT::HTTP_REQ_CONTEXT(int32_t initialCapacity) : serial(++gSerial) {
    if (initialCapacity <= 0) return;
    body = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(initialCapacity)));
    if (!body) return;
    std::memset(body, 0xFF, static_cast<size_t>(initialCapacity));
    capacity = initialCapacity;
}

HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT() { std::free(body); }

bool HTTP_REQ_CONTEXT::Grow(int64_t newCapacity) {
    if (newCapacity <= capacity) return true;
    void* grown = std::realloc(body, static_cast<size_t>(newCapacity));
    if (!grown) return false;
    body = static_cast<uint8_t*>(grown);
    capacity = newCapacity;
    return true;
}

bool HTTP_REQ_CONTEXT::Append(const void* bytes, size_t length, int64_t limit) {
    const int64_t have = received.load();
    const int64_t n = static_cast<int64_t>(length);
    if (have + n > limit) return false;
    if (capacity - have < n) {
        // Three halves at a time; a buffer of at least 131,072 bytes makes room for a piece in one.
        int64_t grown = std::max<int64_t>(capacity, kHttpInitialCapacity);
        while (grown - have < n) grown += grown / 2;
        // A full buffer of 131,072 bytes that gets 32,768 more grows to 196,608. Starting from at
        // least the initial capacity matters, because half of 0 or 1 is 0 and the loop would not
        // end. The cut to the limit still leaves room, since have + n was checked against it
        // above.
        if (!Grow(std::min(grown, std::max(limit, have + n)))) return false;
    }
    if (n > 0) std::memcpy(body + have, bytes, length);
    received.store(have + n);
    return true;
}

HTTP_REQ_CONTEXT_WIN32::~HTTP_REQ_CONTEXT_WIN32() = default;

void HTTP_REQ_CONTEXT_WIN32::SetRequestBody(const void* bytes, int64_t length) {
    if (!bytes) {
        requestBodyLength = 0;
        return;
    }
    if (length < 0) length = static_cast<int64_t>(std::strlen(static_cast<const char*>(bytes)));
    // The old content is not needed, so a larger buffer is made anew rather than grown with a
    // copy. If that fails, body is null and capacity 0, which Append can still grow from.
    if (length > capacity) {
        std::free(body);
        body = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(length)));
        capacity = body ? length : 0;
        if (!body) length = 0;
    }
    if (length > 0) std::memcpy(body, bytes, static_cast<size_t>(length));
    requestBodyLength = length;
}

void HTTP_REQ_CONTEXT_WIN32::SetError(const char* function, const char* message) {
    errorText = std::string(function) + ": " + message + "\n";
    // The error text is kept to 512 bytes, like the rest of the client's fixed buffers.
    if (errorText.size() > 511) errorText.resize(511);
}

// Uses shutdown and not close, because the worker still owns the descriptors and closes them
// through OnCloseSocket; shutdown just makes its waiting socket calls return.
void HTTP_REQ_CONTEXT_WIN32::Cancel() {
    std::lock_guard<std::mutex> lock(socketsLock);
    cancelled.store(true);
    for (int fd : sockets) ::shutdown(fd, SHUT_RDWR);
}

// ---- the client ----

HttpClientSettings& HttpClient_Settings() { return Client().settings; }

// The request calls pass through here before they start a worker, so the global state is made
// ahead of the first transfer. A failure is remembered and not tried again.
bool HttpClient_StaticInit() {
    ClientState& client = Client();
    if (!client.initTried) {
        client.initTried = true;
        client.session = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    }
    return client.session;
}

HttpContextPtr HttpClient_Get(const char* url) {
    if (!OpenSession()) return nullptr;
    return Start(MakeContext<HTTP_REQ_CONTEXT_WIN32>(url, HttpKind::Get));
}

HttpContextPtr HttpClient_GetFile(const char* url, const ResolvedPath& target) {
    if (!OpenSession()) return nullptr;
    auto c = MakeContext<HTTP_REQ_CONTEXT_WIN32>(url, HttpKind::Get);
    // Must be set before Start, because the worker may read it at once. The context keeps its own
    // copy of the path.
    c->saveTo = std::make_unique<ResolvedPath>(target);
    return Start(c);
}

HttpContextPtr HttpClient_Post(const char* url, const char* body) {
    if (!OpenSession()) return nullptr;
    auto c = MakeContext<HTTP_REQ_CONTEXT_WIN32>(url, HttpKind::Post);
    c->SetRequestBody(body ? body : "", -1);
    return Start(c);
}

HttpContextPtr HttpClient_Request(const char* url, const char* method, const char* headers, const void* body,
                                  int64_t bodyLength) {
    if (!OpenSession()) return nullptr;
    auto c = MakeContext<HTTP_REQ_CONTEXT_FULL>(url, HttpKind::Request);
    c->method = method ? method : "";
    c->headers = headers ? headers : "";
    c->SetRequestBody(body, bodyLength);
    return Start(c);
}

// Joins only workers that have set workerDone, so the wait is no longer than a thread's last
// steps. errorText is read after the join, when the worker can no longer write it.
void HttpClient_Poll() {
    ClientState& client = Client();
    for (size_t i = 0; i < client.running.size(); ++i) {
        RunningRequest& entry = client.running[i];
        if (!entry.context->workerDone.load()) continue;
        entry.thread.join();
        if (!entry.context->errorText.empty() && client.used)
            log::Write(log::kError, "HttpError:{}\n", entry.context->errorText);
        entry.context->state.store(kHttpFinished);
        const bool wasFull = static_cast<int32_t>(client.running.size()) == kHttpMaxRunning;
        // The last entry takes this place and is looked at on the next call.
        if (i + 1 != client.running.size()) entry = std::move(client.running.back());
        client.running.pop_back();
        if (wasFull) StartQueued();
    }
}

// A queued context was never started, so removing it is enough. One in neither place, finished or
// not started, is left alone.
void HttpClient_Release(const HttpContextPtr& context) {
    if (!context) return;
    ClientState& client = Client();
    auto queued = std::find(client.queue.begin(), client.queue.end(), context);
    if (queued != client.queue.end()) {
        client.queue.erase(queued);
        return;
    }
    for (RunningRequest& entry : client.running)
        if (entry.context == context) entry.context->Cancel();
}

// Cancels the workers before joining the first, so they wind down side by side rather than one
// after another. StartQueued is not used here, so nothing new begins, and errors are not logged.
void HttpClient_Shutdown() {
    ClientState& client = Client();
    client.queue.clear();
    for (RunningRequest& entry : client.running) entry.context->Cancel();
    for (RunningRequest& entry : client.running) {
        entry.thread.join();
        entry.context->state.store(kHttpFinished);
    }
    client.running.clear();
}

void HttpClient_SetUsed() { Client().used = true; }
int32_t HttpClient_RunningCount() { return static_cast<int32_t>(Client().running.size()); }
int32_t HttpClient_QueuedCount() { return static_cast<int32_t>(Client().queue.size()); }

void HttpClient_LogError(const char* function, const char* message) {
    log::Write(log::kDetail, "{}: {}\n", function, message);
}

}  // namespace tw
