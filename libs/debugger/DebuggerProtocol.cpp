/*
 * Turns one JSON request into one JSON reply, and builds the event that reports a stop.
 * HandleRequest parses and checks the payload, opens a success reply and has Dispatch call the
 * target and add the result members. A mistake in the request is thrown as RequestError by the
 * helpers; HandleRequest catches it, abandons the half-written reply and builds an error reply
 * instead. Lists are filled entry by entry against the bytes left under the packet cap, and "next"
 * tells the client where to go on. The last resume kind, held by the caller, carries from Dispatch
 * to StoppedEvent, which words the stop's reason with it.
 */
#include "debugger/DebuggerProtocol.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <fmt/format.h>

#include <limits>

#include "net/TwkTransport.h"

namespace tw::net {

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// Names, file names and texts echoed from a request are cut to this many bytes, so that any one
// entry of a list is small beside the packet cap.
constexpr size_t kMaxNameText = 4096;
// Room kept free in a reply for what follows its list (closing brackets, "next", "missing").
constexpr size_t kReplyReserve = 256;

// A request the client got wrong: answered with an error reply.
struct RequestError {
    std::string text;
};

// A reply being written: its text so far and the writer on it.
struct Reply {
    // Must stay declared before `w`: members are built in this order, and the writer is
    // constructed on the buffer.
    rapidjson::StringBuffer out;
    Writer w{out};
    // Bytes still free for list entries.
    size_t Room() const {
        size_t used = out.GetSize() + kReplyReserve;
        // The sizes are unsigned, so a reply already past the cap less the reserve must give 0
        // here; the bare subtraction would wrap to a huge room.
        return used < kMaxPacketPayload ? kMaxPacketPayload - used : 0;
    }
};

// The longest start of `s` with at most `limit` bytes that does not split a character.
std::string_view CutAtCharacter(std::string_view s, size_t limit) {
    if (s.size() <= limit) return s;
    // s[n] is the first byte left out. While it is a UTF-8 continuation byte (10xxxxxx) the cut
    // would split a character, so it moves back to that character's lead byte. With a limit of
    // 4096 and a three-byte character starting at 4095, s[4096] is a continuation byte and the
    // result has 4095 bytes.
    size_t n = limit;
    while (n > 0 && (static_cast<uint8_t>(s[n]) & 0xC0) == 0x80) n--;
    return s.substr(0, n);
}

// Bytes that the writer gives for one byte of a string.
size_t EscapedSize(uint8_t c) {
    if (c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r') return 2;
    return c < 0x20 ? 6 : 1;
}

void WriteString(Writer& w, std::string_view s) {
    // The cut counts bytes before escaping, so 4096 control bytes can still write 24,576 bytes
    // between the quotes.
    s = CutAtCharacter(s, kMaxNameText);
    w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
}

// Builds the entry as JSON text in a buffer of its own, so that the caller can weigh its size
// against the room left before committing it to the reply.
std::string VariableEntry(const DebugVariable& v) {
    rapidjson::StringBuffer out;
    Writer w(out);
    w.StartObject();
    w.Key("name");
    WriteString(w, v.name);
    w.Key("value");
    WriteString(w, v.value);
    w.Key("handle");
    w.Uint(v.handle);
    // Handle 0 means that no text is kept for the value. Otherwise the client gets the handle to
    // pass to the "text" request, since the value written above may be cut.
    if (v.textHandle != 0) {
        w.Key("length");
        w.Uint64(v.length);
        w.Key("text");
        w.Uint(v.textHandle);
    }
    w.EndObject();
    return std::string(out.GetString(), out.GetSize());
}

std::string FrameEntry(const DebugFrame& f) {
    rapidjson::StringBuffer out;
    Writer w(out);
    w.StartObject();
    w.Key("function");
    WriteString(w, f.function);
    w.Key("file");
    WriteString(w, f.file);
    w.Key("line");
    w.Int(f.line);
    w.EndObject();
    return std::string(out.GetString(), out.GetSize());
}

std::string StringEntry(std::string_view s) {
    rapidjson::StringBuffer out;
    Writer w(out);
    WriteString(w, s);
    return std::string(out.GetString(), out.GetSize());
}

void WriteRawArray(Writer& w, const char* key, const std::vector<std::string>& entries) {
    w.Key(key);
    w.StartArray();
    // The entries are finished JSON and go in unchanged, with the writer adding the commas. The
    // type argument matters to the writer only where an object key is due, so string entries may
    // pass through here as well.
    for (const std::string& e : entries) w.RawValue(e.data(), e.size(), rapidjson::kObjectType);
    w.EndArray();
}

// Where the next page of a list starts, written only when the list goes on.
void WriteNext(Writer& w, size_t next, size_t count) {
    // An index equal to the count means the last entry has been sent. A start beyond the end also
    // lands here, giving an empty list without "next".
    if (next >= count) return;
    w.Key("next");
    w.Uint64(next);
}

// The entries of a list from `start` that fit the reply, as one page: the list under `key`, then
// "next" when entries were left out.
template <typename T, typename Entry>
void WritePage(Reply& r, const char* key, const std::vector<T>& items, size_t start, Entry entry) {
    size_t room = r.Room();
    std::vector<std::string> page;
    size_t i = start;
    for (; i < items.size(); i++) {
        std::string e = entry(items[i]);
        // The extra byte pays for the comma between entries. The loop stops at the first entry
        // that does not fit, even if a later one would, because the page must be one unbroken run:
        // with 10 items, a start of 4 and room for three, it holds 4 to 6 and "next" is 7.
        if (e.size() + 1 > room) break;
        room -= e.size() + 1;
        page.push_back(std::move(e));
    }
    WriteRawArray(r.w, key, page);
    WriteNext(r.w, i, items.size());
}

// The reference points into the parsed document, so it must not outlive the request. The request
// must be a JSON object, which HandleRequest checks before dispatching.
const rapidjson::Value& Member(const rapidjson::Value& request, const char* key) {
    auto it = request.FindMember(key);
    if (it == request.MemberEnd()) throw RequestError{fmt::format("missing \"{}\"", key)};
    return it->value;
}

int64_t IntegerMember(const rapidjson::Value& request, const char* key, int64_t low, int64_t high) {
    const rapidjson::Value& v = Member(request, key);
    if (!v.IsInt64()) throw RequestError{fmt::format("\"{}\" must be an integer", key)};
    int64_t n = v.GetInt64();
    // Checked in 64 bits before the callers narrow the result. A breakpoint id of 65536 is refused
    // here, where a bare cast to 16 bits would turn it into 0.
    if (n < low || n > high) throw RequestError{fmt::format("\"{}\" out of range: {}", key, n)};
    return n;
}

std::string StringMember(const rapidjson::Value& request, const char* key) {
    const rapidjson::Value& v = Member(request, key);
    if (!v.IsString()) throw RequestError{fmt::format("\"{}\" must be a string", key)};
    return std::string(v.GetString(), v.GetStringLength());
}

// The optional index of the first entry of a paged list.
size_t StartMember(const rapidjson::Value& request) {
    if (!request.HasMember("start")) return 0;
    return static_cast<size_t>(IntegerMember(request, "start", 0, std::numeric_limits<int32_t>::max()));
}

void RequireStopped(const DebugTarget& target) {
    if (!target.Paused()) throw RequestError{"the scripts are not stopped"};
}

// A piece of a kept value's text that fits the reply, from the request's offset.
void WriteTextPiece(DebugTarget& target, const rapidjson::Value& request, Reply& r) {
    // 0 is refused because VariableEntry uses it for "no text".
    auto handle = static_cast<uint32_t>(IntegerMember(request, "handle", 1, std::numeric_limits<uint32_t>::max()));
    uint64_t offset = 0;
    if (request.HasMember("offset"))
        offset = static_cast<uint64_t>(IntegerMember(request, "offset", 0, std::numeric_limits<int64_t>::max()));
    // Escaping makes a piece at least as long as its bytes: ask for as many as could fit.
    const size_t room = r.Room() - std::min<size_t>(r.Room(), 64);
    std::string piece;
    uint64_t length = 0;
    if (!target.ValueText(handle, offset, room, &piece, &length))
        throw RequestError{fmt::format("no text with handle {}", handle)};
    // An offset equal to the length is allowed and yields an empty piece without "next".
    if (offset > length) throw RequestError{fmt::format("\"offset\" out of range: {}", offset)};
    // Starting on a continuation byte would put half a character into the reply, which would no
    // longer be valid UTF-8.
    if (!piece.empty() && (static_cast<uint8_t>(piece[0]) & 0xC0) == 0x80)
        throw RequestError{fmt::format("\"offset\" {} is inside a character", offset)};
    // Counts the raw bytes whose escaped form fits the room. With a room of 10 and a piece of
    // eight newlines, each escaped to two bytes, five fit, and the next piece starts five bytes
    // further on.
    size_t fit = 0, escaped = 0;
    while (fit < piece.size() && escaped + EscapedSize(static_cast<uint8_t>(piece[fit])) <= room)
        escaped += EscapedSize(static_cast<uint8_t>(piece[fit++]));
    // The count above goes byte by byte and can stop within a character, so the piece is cut back
    // to a character boundary.
    if (fit < piece.size()) piece.resize(CutAtCharacter(piece, fit).size());
    r.w.Key("text");
    r.w.String(piece.data(), static_cast<rapidjson::SizeType>(piece.size()));
    r.w.Key("length");
    r.w.Uint64(length);
    if (offset + piece.size() < length) {
        r.w.Key("next");
        r.w.Uint64(offset + piece.size());
    }
}

// Runs the request and writes its result members; raises RequestError for a bad one.
void Dispatch(DebugTarget& target, const std::string& name, const rapidjson::Value& request, Reply& r,
              ResumeKind& lastResume, bool& resumed) {
    Writer& w = r.w;
    if (name == "setBreakpoint") {
        std::string file = StringMember(request, "file");
        auto line = static_cast<int32_t>(IntegerMember(request, "line", 1, std::numeric_limits<int32_t>::max()));
        BreakpointResult result = target.SetBreakpoint(file, line);
        // Id 0 is the target's sign that no breakpoint was set; its own error text is preferred
        // when it gives one.
        if (result.id == 0) throw RequestError{result.error.empty() ? "no code at that line" : result.error};
        w.Key("breakpoint");
        w.Uint(result.id);
    } else if (name == "clearBreakpoint") {
        auto id = static_cast<uint16_t>(IntegerMember(request, "breakpoint", 1, 0xFFFF));
        if (!target.RemoveBreakpoint(id)) throw RequestError{fmt::format("no breakpoint {}", id)};
    } else if (name == "clearAllBreakpoints") {
        target.ClearBreakpoints();
    } else if (name == "continue") {
        // Read before Continue, which may change the paused state. A "continue" sent while the
        // scripts run thus succeeds without reporting a resume.
        resumed = target.Paused();
        target.Continue();
        lastResume = ResumeKind::kContinue;
    } else if (name == "pause") {
        target.RequestPause();
        // Remembered so that a later stop without a breakpoint is reported as "pause". `resumed`
        // stays false, since this request lets nothing run on.
        lastResume = ResumeKind::kPause;
    } else if (name == "stepOver" || name == "stepInto" || name == "stepOut") {
        RequireStopped(target);
        if (name == "stepOver")
            target.StepOver();
        else if (name == "stepInto")
            target.StepInto();
        else
            target.StepOut();
        // No test is needed as for "continue": RequireStopped has already refused the request if
        // the scripts were running.
        resumed = true;
        lastResume = ResumeKind::kStep;
    } else if (name == "stack") {
        // Unlike the other list requests, this one is answered while the scripts run too.
        size_t start = StartMember(request);
        WritePage(r, "frames", target.Stack(), start, FrameEntry);
    } else if (name == "variables") {
        RequireStopped(target);
        auto frame = static_cast<int32_t>(IntegerMember(request, "frame", 0, std::numeric_limits<int32_t>::max()));
        size_t start = StartMember(request);
        std::vector<DebugVariable> variables;
        if (!target.FrameVariables(frame, &variables)) throw RequestError{fmt::format("no frame {}", frame)};
        WritePage(r, "variables", variables, start, VariableEntry);
    } else if (name == "globals") {
        RequireStopped(target);
        const rapidjson::Value& names = Member(request, "names");
        if (!names.IsArray()) throw RequestError{"\"names\" must be an array of strings"};
        // All names are checked before the first lookup, so a bad element fails the whole request
        // early and GetString below is called on strings only.
        for (const rapidjson::Value& n : names.GetArray())
            if (!n.IsString()) throw RequestError{"\"names\" must be an array of strings"};
        size_t start = StartMember(request);
        // One page covers the names from `start` whose entries fit, found or missing.
        size_t room = r.Room();
        // Both lists draw on one room, and "next" is an index into the request's names, not into
        // either list. If the first three of five names fit, two found and one missing, "next" is
        // 3.
        std::vector<std::string> found, missing;
        size_t i = start;
        for (; i < names.Size(); i++) {
            std::string text(names[static_cast<rapidjson::SizeType>(i)].GetString(),
                             names[static_cast<rapidjson::SizeType>(i)].GetStringLength());
            DebugVariable v;
            bool isFound = target.GlobalVariable(text, &v);
            std::string e = isFound ? VariableEntry(v) : StringEntry(text);
            if (e.size() + 1 > room) break;
            room -= e.size() + 1;
            (isFound ? found : missing).push_back(std::move(e));
        }
        WriteRawArray(w, "globals", found);
        WriteRawArray(w, "missing", missing);
        WriteNext(w, i, names.Size());
    } else if (name == "properties") {
        RequireStopped(target);
        auto handle = static_cast<uint32_t>(IntegerMember(request, "handle", 1, std::numeric_limits<uint32_t>::max()));
        size_t start = StartMember(request);
        std::vector<DebugVariable> properties;
        if (!target.ObjectProperties(handle, &properties))
            throw RequestError{fmt::format("no object with handle {}", handle)};
        WritePage(r, "properties", properties, start, VariableEntry);
    } else if (name == "text") {
        RequireStopped(target);
        WriteTextPiece(target, request, r);
    } else {
        throw RequestError{"unknown request"};
    }
}

// The reply's opening members; `id` is echoed when it is an integer.
void OpenReply(Writer& w, const rapidjson::Value* name, const rapidjson::Value* id) {
    // The object is left open: the caller adds "ok" and the rest, then ends it.
    w.StartObject();
    w.Key("reply");
    if (name && name->IsString())
        WriteString(w, std::string_view(name->GetString(), name->GetStringLength()));
    else
        w.Null();
    w.Key("id");
    if (id && id->IsInt64())
        w.Int64(id->GetInt64());
    else
        w.Null();
}

// Writes to a new buffer, so nothing Dispatch had already put into the success reply reaches the
// client.
std::string ErrorReply(const rapidjson::Value* name, const rapidjson::Value* id, const std::string& text) {
    rapidjson::StringBuffer out;
    Writer w(out);
    OpenReply(w, name, id);
    w.Key("ok");
    w.Bool(false);
    w.Key("error");
    WriteString(w, text);
    w.EndObject();
    return std::string(out.GetString(), out.GetSize());
}

}  // namespace

std::string HandleRequest(DebugTarget& target, std::string_view payload, ResumeKind& lastResume, bool& resumed) {
    resumed = false;
    rapidjson::Document request;
    // Iterative parsing: a deeply nested payload must not exhaust the stack.
    request.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(payload.data(), payload.size());
    if (request.HasParseError())
        return ErrorReply(nullptr, nullptr,
                          fmt::format("malformed request: {} at offset {}", rapidjson::GetParseError_En(request.GetParseError()),
                                      request.GetErrorOffset()));
    // Must come before the member lookups, which RapidJSON permits on objects only.
    if (!request.IsObject()) return ErrorReply(nullptr, nullptr, "a request must be a JSON object");
    auto nameIt = request.FindMember("request");
    auto idIt = request.FindMember("id");
    const rapidjson::Value* name = nameIt == request.MemberEnd() ? nullptr : &nameIt->value;
    const rapidjson::Value* id = idIt == request.MemberEnd() ? nullptr : &idIt->value;
    // The id is still echoed, so that the client can match the error to its request. A missing id
    // is no error and comes back as null.
    if (!name || !name->IsString()) return ErrorReply(nullptr, id, "a request needs a \"request\" name");
    if (id && !id->IsInt64()) return ErrorReply(name, nullptr, "\"id\" must be an integer");

    Reply r;
    OpenReply(r.w, name, id);
    r.w.Key("ok");
    r.w.Bool(true);
    try {
        Dispatch(target, std::string(name->GetString(), name->GetStringLength()), request, r, lastResume, resumed);
    } catch (const RequestError& e) {
        return ErrorReply(name, id, e.text);
    }
    r.w.EndObject();
    return std::string(r.out.GetString(), r.out.GetSize());
}

// A breakpoint outranks the other reasons: if one is hit after a "pause" request, the event says
// "breakpoint". An empty stack comes next and means "start"; only then does the last resume kind
// decide.
std::string StoppedEvent(DebugTarget& target, ResumeKind lastResume) {
    rapidjson::StringBuffer out;
    Writer w(out);
    w.StartObject();
    w.Key("event");
    w.String("stopped");
    std::vector<DebugFrame> stack = target.Stack();
    uint16_t breakpoint = target.StopBreakpointId();
    w.Key("reason");
    if (breakpoint != 0)
        w.String("breakpoint");
    else if (stack.empty())
        w.String("start");
    else if (lastResume == ResumeKind::kPause)
        w.String("pause");
    else
        w.String("step");
    if (breakpoint != 0) {
        w.Key("breakpoint");
        w.Uint(breakpoint);
    }
    if (!stack.empty()) {
        w.Key("function");
        // The first frame is taken as the place of the stop, so the target must list the innermost
        // frame first.
        WriteString(w, stack.front().function);
        w.Key("file");
        WriteString(w, stack.front().file);
        w.Key("line");
        w.Int(stack.front().line);
    }
    w.EndObject();
    return std::string(out.GetString(), out.GetSize());
}

}  // namespace tw::net
