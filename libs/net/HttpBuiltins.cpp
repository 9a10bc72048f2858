#include "net/HttpBuiltins.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "base/LoadSave.h"
#include "core/AsyncEvents.h"
#include "core/CoreHooks.h"
#include "data/BufferTable.h"
#include "data/DsMap.h"
#include "net/HttpClient.h"
#include "twvm/Registration.h"
#include "twvm/ValueText.h"

namespace tw {

namespace {

constexpr int32_t kEventWeb = 62;

// ---- request handlers ----

// Holds one request's context; its state says when an event is due.
class HttpHandler : public AsyncHandler {
public:
    explicit HttpHandler(HttpContextPtr context) : context_(std::move(context)) {}
    // A handler dropped while its request runs (the queue cleared, the game ending) stops it.
    ~HttpHandler() override { HttpClient_Release(context_); }
    HttpHandler(const HttpHandler&) = delete;
    HttpHandler& operator=(const HttpHandler&) = delete;

    int32_t Poll(uint32_t) override {
        switch (context_->state.load()) {
            case kHttpReading:
                return kAsyncProgress;
            case kHttpFinished:
                return kAsyncFinal;
            case kHttpNotStarted:
                return kAsyncDrop;
            default:
                return kAsyncNothing;
        }
    }

    void GetProgressEvent(AsyncEventData& out, uint32_t id) override {
        CDS_Map* map = CDS_Map::CreateSized(5);
        map->AddReal("id", id);
        map->AddReal("status", 1);
        map->AddString("url", context_->url.c_str());
        map->AddReal("contentLength", static_cast<double>(context_->contentLength.load()));
        map->AddReal("sizeDownloaded", static_cast<double>(context_->received.load()));
        out.eventNumber = kEventWeb;
        out.map = BoxLeaf(map);
        out.hasEvent = true;
    }

protected:
    void Headers(CDS_Map* map) const {
        map->AddReal("http_status", context_->httpStatus);
        map->AddValue("response_headers", BoxLeaf(Http_ParseResponseHeaders(context_->responseHeaders.c_str())));
    }
    int64_t Received() const { return context_->received.load(); }

    HttpContextPtr context_;
};

// The body comes back as text.
class HttpRequestCallback : public HttpHandler {
public:
    using HttpHandler::HttpHandler;

    void GetFinalEvent(AsyncEventData& out, uint32_t id) override {
        const char* body = reinterpret_cast<const char*>(context_->body);
        const int64_t received = Received();
        std::string text = body && received > 0 ? std::string(body, strnlen(body, static_cast<size_t>(received))) : "";
        CDS_Map* map = CDS_Map::CreateSized(6);
        map->AddReal("id", id);
        map->AddString("url", context_->url.c_str());
        map->AddString("result", text.c_str());
        Headers(map);
        map->AddReal("status", received > 0 ? 0 : -1);
        out.eventNumber = kEventWeb;
        out.map = BoxLeaf(map);
        out.hasEvent = true;
    }
};

// The body is written to a file in the save area.
class HttpGetFileCallback : public HttpHandler {
public:
    HttpGetFileCallback(HttpContextPtr context, std::string path)
        : HttpHandler(std::move(context)), path_(std::move(path)) {}

    void GetFinalEvent(AsyncEventData& out, uint32_t id) override {
        // The worker has written the file (an empty one after a failed download); status is
        // whether it could be written.
        const bool written = !path_.empty() && context_->savedToFile;
        CDS_Map* map = CDS_Map::CreateSized(6);
        map->AddReal("id", id);
        map->AddString("url", context_->url.c_str());
        map->AddString("result", path_.c_str());
        Headers(map);
        map->AddReal("status", written ? 0 : -1);
        out.eventNumber = kEventWeb;
        out.map = BoxLeaf(map);
        out.hasEvent = true;
    }

private:
    std::string path_;
};

// The body is written into a script buffer at its position; the buffer is held while it waits.
class HttpBufferRequestCallback : public HttpHandler {
public:
    HttpBufferRequestCallback(HttpContextPtr context, int32_t bufferIndex, IBuffer* buffer)
        : HttpHandler(std::move(context)), bufferIndex_(bufferIndex), buffer_(buffer) {
        ++buffer_->refCount;
    }
    ~HttpBufferRequestCallback() override { Buffer()->refCount--; }

    void GetFinalEvent(AsyncEventData& out, uint32_t id) override {
        IBuffer* buffer = Buffer();
        const int64_t received = Received();
        int32_t position = 0;
        if (received > 0) position = CopyBody(buffer, context_->body, received);
        buffer->cursor = position;
        CDS_Map* map = CDS_Map::CreateSized(8);
        map->AddReal("id", id);
        map->AddString("url", context_->url.c_str());
        map->AddReal("result", position);
        Headers(map);
        map->AddReal("contentLength", static_cast<double>(received));
        map->AddReal("sizeDownloaded", static_cast<double>(received));
        map->AddReal("status", received > 0 ? 0 : -1);
        out.eventNumber = kEventWeb;
        out.map = BoxLeaf(map);
        out.hasEvent = true;
    }

private:
    // The bytes go in at the cursor as they are: a grow buffer grows to hold them, any other takes
    // what fits before its end. The used size stays, so the buffer still counts as empty to a
    // second request, which appends. Returns where the copy ended, 0 when nothing was copied.
    static int32_t CopyBody(IBuffer* buffer, const uint8_t* bytes, int64_t length) {
        const int64_t at = std::max(buffer->cursor, 0);
        int64_t n = length;
        if (buffer->type == kBufferGrow) {
            if (at + n > kBufferMaxSize) n = kBufferMaxSize - at;
            if (at + n > buffer->size) buffer->Resize(static_cast<int32_t>(at + n));
        }
        n = std::min<int64_t>(n, buffer->size - at);
        if (n <= 0) return 0;
        std::memcpy(buffer->data + at, bytes, static_cast<size_t>(n));
        return static_cast<int32_t>(at + n);
    }
    // The slot is looked up again: a held buffer cannot be deleted, but the pointer is the slot's.
    IBuffer* Buffer() const {
        IBuffer* current = GetBuffer(bufferIndex_);
        return current ? current : buffer_;
    }
    int32_t bufferIndex_;
    IBuffer* buffer_;
};

double Queue(std::unique_ptr<HttpHandler> handler) { return AsyncEventQueue_Add(std::move(handler)); }

// Only "http://" and "https://", byte for byte.
bool SchemeAllowed(const char* url) { return std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "https://", 8) == 0; }

// ---- built-ins ----

double Impl_http_post_string(const char* uri, const char* postString) {
    HttpClient_SetUsed();
    if (!SchemeAllowed(uri)) return -1;
    HttpContextPtr context = HttpClient_Post(uri, postString);
    if (!context) return -1;
    return Queue(std::make_unique<HttpRequestCallback>(std::move(context)));
}

double Impl_http_get(const char* uri) {
    HttpClient_SetUsed();
    if (!SchemeAllowed(uri)) return -1;
    HttpContextPtr context = HttpClient_Get(uri);
    if (!context) return -1;
    return Queue(std::make_unique<HttpRequestCallback>(std::move(context)));
}

double Impl_http_get_file(const char* uri, const char* filename) {
    HttpClient_SetUsed();
    if (!SchemeAllowed(uri)) return -1;
    ResolvedPath target;
    LoadSave_ResolveSave(target, filename);
    HttpContextPtr context = HttpClient_GetFile(uri, target);
    if (!context) return -1;
    return Queue(std::make_unique<HttpGetFileCallback>(std::move(context), std::move(target.path)));
}

double Impl_http_request(const BuiltinCall& call) {
    const char* url = call.Convert<const char*>(0, "url");
    const char* method = call.Convert<const char*>(1, "method");
    CDS_Map* map = call.Convert<CDS_Map*>(2, "map");
    HttpClient_SetUsed();
    if (ValueIsString(call.Arg(3))) {
        const char* body = call.Convert<const char*>(3, "body");
        int64_t bodyLength = -1;
        const std::string headers = Http_BuildHeaderText(map, bodyLength);
        if (!SchemeAllowed(url)) return -1;
        HttpContextPtr context = HttpClient_Request(url, method, headers.c_str(), body, -1);
        if (!context) return -1;
        return Queue(std::make_unique<HttpRequestCallback>(std::move(context)));
    }
    const int32_t index = call.Convert<int32_t>(3, "body");
    IBuffer* buffer = GetBuffer(index);
    int64_t bodyLength = buffer && buffer->usedSize != 0 ? buffer->usedSize : -1;
    const std::string headers = Http_BuildHeaderText(map, bodyLength);
    if (!SchemeAllowed(url)) return -1;
    if (!buffer) {
        HttpContextPtr context = HttpClient_Request(url, method, headers.c_str(), nullptr, -1);
        if (!context) return -1;
        return Queue(std::make_unique<HttpRequestCallback>(std::move(context)));
    }
    if (buffer->usedSize != 0) {
        // The header text only ever lowers the length, so the body stays inside the used bytes.
        bodyLength = std::min<int64_t>(std::max<int64_t>(bodyLength, 0), buffer->usedSize);
        HttpContextPtr context = HttpClient_Request(url, method, headers.c_str(), buffer->data, bodyLength);
        if (!context) return -1;
        return Queue(std::make_unique<HttpRequestCallback>(std::move(context)));
    }
    HttpContextPtr context = HttpClient_Request(url, method, headers.c_str(), nullptr, -1);
    if (!context) return -1;
    return Queue(std::make_unique<HttpBufferRequestCallback>(std::move(context), index, buffer));
}

twval Impl_http_get_request_crossorigin() { return BoxCString(""); }

// A whole decimal number of 0 or more; anything else (a sign, a fraction, trailing text) is not.
bool ParseLength(const char* text, int64_t& value) {
    while (*text == ' ' || *text == '\t') ++text;
    if (*text < '0' || *text > '9') return false;
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(text, &end, 10);
    if (errno != 0) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0') return false;
    value = parsed;
    return true;
}

}  // namespace

CDS_Map* Http_ParseResponseHeaders(const char* headers) {
    CDS_Map* map = CDS_Map::Create();
    if (!headers) return map;
    const char* p = headers;
    while (*p) {
        const char* end = p + std::strcspn(p, "\r\n");
        const std::string line(p, end);
        const size_t colon = line.find(": ");
        if (colon != std::string::npos) {
            const std::string name = line.substr(0, colon);
            map->AddString(name.c_str(), line.c_str() + colon + 2);
        }
        p = end;
        while (*p == '\r' || *p == '\n') ++p;
    }
    return map;
}

std::string Http_BuildHeaderText(CDS_Map* map, int64_t& bodyLength) {
    std::string text;
    if (!map) return text;
    StringBuilder sb{};
    sb.Init(64);
    struct FreeOnExit {
        StringBuilder& sb;
        ~FreeOnExit() { sb.Free(); }
    } freeOnExit{sb};
    for (int32_t n = map->First(); n >= 0; n = map->Next(n)) {
        const CDS_Map::Entry& entry = map->At(n);
        if (ValueIsString(entry.key) && ValueIsString(entry.value) &&
            ValueToStringLeaf(entry.key)->View() == "Content-Length") {
            // Only a real length counts: a negative or non-numeric value would send a body that
            // disagrees with the bytes, or read past them.
            int64_t length = 0;
            if (ParseLength(ValueToStringLeaf(entry.value)->Text(), length) && (bodyLength < 0 || bodyLength > length))
                bodyLength = length;
            if (bodyLength >= 0) text += "Content-Length: " + std::to_string(bodyLength) + "\r\n";
            continue;
        }
        sb.Clear();
        ValueToText(sb, entry.key);
        sb.Append(": ");
        ValueToText(sb, entry.value);
        text.append(sb.CStr(), static_cast<size_t>(sb.length));
        text += "\r\n";
    }
    return text;
}

void RegisterHttpBuiltins() {
    DefineBuiltin<Impl_http_post_string, "http_post_string", "uri", "postString">();
    DefineBuiltin<Impl_http_get, "http_get", "uri">();
    DefineBuiltin<Impl_http_get_file, "http_get_file", "uri", "filename">();
    DefineVariadicBuiltin<Impl_http_request, "http_request", 4>();
    DefineBuiltin<Impl_http_get_request_crossorigin, "http_get_request_crossorigin">();
    DefineBuiltin<NoOp<const char*>, "http_set_request_crossorigin", "val">();
    // The session (libcurl's global state) is made by the first request, not here: a run that sends
    // none never loads libcurl.
    SetAsyncPrePoll(HttpClient_Poll);
    // Quitting never waits for a request that hangs.
    static CoreHookNode shutdown(ShutdownHooks, 0, HttpClient_Shutdown);
}

}  // namespace tw
