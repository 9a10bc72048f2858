/*
 * Answers a debugger client's JSON requests and describes a stop of the scripts as a JSON event.
 * HandleRequest parses the payload and checks its name and id, then opens a successful reply to
 * which Dispatch, acting on the target, adds the results. A fault in the request travels as a
 * RequestError, for which the half-written reply is dropped and an error reply built instead. The
 * caller holds lastResume between calls: requests set it, and StoppedEvent reads it to tell a
 * pause from a step.
 */
#include "net/DebuggerProtocol.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <fmt/format.h>

#include <limits>

namespace tw::net {

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// A request the client got wrong: answered with an error reply.
struct RequestError {
    // Sent to the client as the reply's "error" member.
    std::string text;
};

// The length is passed along, so a zero byte inside the text does not cut it short.
void WriteString(Writer& w, std::string_view s) { w.String(s.data(), static_cast<rapidjson::SizeType>(s.size())); }

// Adds one member to an object the caller has already opened and must close.
void WriteVariables(Writer& w, const char* key, const std::vector<DebugVariable>& variables) {
    w.Key(key);
    w.StartArray();
    for (const DebugVariable& v : variables) {
        w.StartObject();
        w.Key("name");
        WriteString(w, v.name);
        w.Key("value");
        WriteString(w, v.value);
        w.Key("handle");
        w.Uint(v.handle);
        w.EndObject();
    }
    w.EndArray();
}

// The reference points into the parsed request and is valid only as long as that document. A
// member that is present but null is returned, and then fails the caller's type check.
const rapidjson::Value& Member(const rapidjson::Value& request, const char* key) {
    auto it = request.FindMember(key);
    if (it == request.MemberEnd()) throw RequestError{fmt::format("missing \"{}\"", key)};
    return it->value;
}

// Both bounds are included, and they make the callers' narrowing casts lossless: breakpoint 65536
// is refused instead of turning into 0 as a uint16_t. A number such as 5.0 is not an integer here.
int64_t IntegerMember(const rapidjson::Value& request, const char* key, int64_t low, int64_t high) {
    const rapidjson::Value& v = Member(request, key);
    if (!v.IsInt64()) throw RequestError{fmt::format("\"{}\" must be an integer", key)};
    int64_t n = v.GetInt64();
    if (n < low || n > high) throw RequestError{fmt::format("\"{}\" out of range: {}", key, n)};
    return n;
}

std::string StringMember(const rapidjson::Value& request, const char* key) {
    const rapidjson::Value& v = Member(request, key);
    if (!v.IsString()) throw RequestError{fmt::format("\"{}\" must be a string", key)};
    return std::string(v.GetString(), v.GetStringLength());
}

// Called before the target is touched, so a refused request changes nothing. The stack request
// does without it.
void RequireStopped(const DebugTarget& target) {
    if (!target.Paused()) throw RequestError{"the scripts are not stopped"};
}

// Runs the request and writes its result members; raises RequestError for a bad one.
void Dispatch(DebugTarget& target, const std::string& name, const rapidjson::Value& request, Writer& w,
              ResumeKind& lastResume, bool& resumed) {
    if (name == "setBreakpoint") {
        std::string file = StringMember(request, "file");
        auto line = static_cast<int32_t>(IntegerMember(request, "line", 1, std::numeric_limits<int32_t>::max()));
        BreakpointResult result = target.SetBreakpoint(file, line);
        // An id of 0 means that no breakpoint was set. The target's own reason is preferred, with
        // a general text when it gives none.
        if (result.id == 0) throw RequestError{result.error.empty() ? "no code at that line" : result.error};
        w.Key("breakpoint");
        w.Uint(result.id);
    } else if (name == "clearBreakpoint") {
        auto id = static_cast<uint16_t>(IntegerMember(request, "breakpoint", 1, 0xFFFF));
        if (!target.RemoveBreakpoint(id)) throw RequestError{fmt::format("no breakpoint {}", id)};
    } else if (name == "clearAllBreakpoints") {
        target.ClearBreakpoints();
    } else if (name == "continue") {
        // Must be read before Continue, as it reports whether the scripts were stopped when the
        // request came. Continuing scripts that already run is accepted and leaves resumed false.
        resumed = target.Paused();
        target.Continue();
        lastResume = ResumeKind::kContinue;
    } else if (name == "pause") {
        // Only asks for a stop, so resumed stays false; the stop itself is described later by
        // StoppedEvent.
        target.RequestPause();
        lastResume = ResumeKind::kPause;
    } else if (name == "stepOver" || name == "stepInto" || name == "stepOut") {
        RequireStopped(target);
        if (name == "stepOver")
            target.StepOver();
        else if (name == "stepInto")
            target.StepInto();
        else
            target.StepOut();
        // Reached only when the scripts were stopped, so unlike "continue" it needs no look at the
        // earlier state.
        resumed = true;
        lastResume = ResumeKind::kStep;
    } else if (name == "stack") {
        w.Key("frames");
        w.StartArray();
        // Frames keep the target's order; StoppedEvent takes the first one as the place of the
        // stop.
        for (const DebugFrame& f : target.Stack()) {
            w.StartObject();
            w.Key("function");
            WriteString(w, f.function);
            w.Key("file");
            WriteString(w, f.file);
            w.Key("line");
            w.Int(f.line);
            w.EndObject();
        }
        w.EndArray();
    } else if (name == "variables") {
        RequireStopped(target);
        auto frame = static_cast<int32_t>(IntegerMember(request, "frame", 0, std::numeric_limits<int32_t>::max()));
        std::vector<DebugVariable> variables;
        if (!target.FrameVariables(frame, &variables)) throw RequestError{fmt::format("no frame {}", frame)};
        WriteVariables(w, "variables", variables);
    } else if (name == "globals") {
        RequireStopped(target);
        const rapidjson::Value& names = Member(request, "names");
        if (!names.IsArray()) throw RequestError{"\"names\" must be an array of strings"};
        // Every name is checked before any global is read, so one bad element refuses the whole
        // request.
        for (const rapidjson::Value& n : names.GetArray())
            if (!n.IsString()) throw RequestError{"\"names\" must be an array of strings"};
        std::vector<DebugVariable> found;
        std::vector<std::string> missing;
        for (const rapidjson::Value& n : names.GetArray()) {
            std::string text(n.GetString(), n.GetStringLength());
            DebugVariable v;
            // An unknown name is not an error: asking for "a" and "b" when only "a" exists returns
            // "a" under "globals" and "b" under "missing".
            if (target.GlobalVariable(text, &v))
                found.push_back(std::move(v));
            else
                missing.push_back(std::move(text));
        }
        WriteVariables(w, "globals", found);
        w.Key("missing");
        w.StartArray();
        for (const std::string& m : missing) WriteString(w, m);
        w.EndArray();
    } else if (name == "properties") {
        RequireStopped(target);
        // Handles start at 1; the bounds let the value fit 32 bits unsigned.
        auto handle = static_cast<uint32_t>(IntegerMember(request, "handle", 1, std::numeric_limits<uint32_t>::max()));
        std::vector<DebugVariable> properties;
        if (!target.ObjectProperties(handle, &properties))
            throw RequestError{fmt::format("no object with handle {}", handle)};
        WriteVariables(w, "properties", properties);
    } else {
        throw RequestError{"unknown request"};
    }
}

// The reply's opening members; `id` is echoed when it is an integer.
void OpenReply(Writer& w, const rapidjson::Value* name, const rapidjson::Value* id) {
    // Leaves the object open: the caller adds "ok" and the rest, then closes it.
    w.StartObject();
    w.Key("reply");
    if (name && name->IsString())
        w.String(name->GetString(), name->GetStringLength());
    else
        w.Null();
    w.Key("id");
    if (id && id->IsInt64())
        w.Int64(id->GetInt64());
    else
        w.Null();
}

// Writes into a buffer of its own, so it owes nothing to a reply already begun. A null name or id
// becomes a JSON null.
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
    // Cleared first, so that each early error return reports that nothing was resumed.
    resumed = false;
    rapidjson::Document request;
    // Iterative parsing: a deeply nested payload must not exhaust the stack.
    request.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(payload.data(), payload.size());
    // With no document to read from, neither name nor id can be echoed.
    if (request.HasParseError())
        return ErrorReply(nullptr, nullptr,
                          fmt::format("malformed request: {} at offset {}", rapidjson::GetParseError_En(request.GetParseError()),
                                      request.GetErrorOffset()));
    // Comes before the lookups, since FindMember may only be used on an object.
    if (!request.IsObject()) return ErrorReply(nullptr, nullptr, "a request must be a JSON object");
    auto nameIt = request.FindMember("request");
    auto idIt = request.FindMember("id");
    const rapidjson::Value* name = nameIt == request.MemberEnd() ? nullptr : &nameIt->value;
    const rapidjson::Value* id = idIt == request.MemberEnd() ? nullptr : &idIt->value;
    // The id may still be of a wrong type here; OpenReply writes null for it in that case.
    if (!name || !name->IsString()) return ErrorReply(nullptr, id, "a request needs a \"request\" name");
    // The id may be left out, but one that is given must be an integer. It is passed as null
    // because it cannot be echoed.
    if (id && !id->IsInt64()) return ErrorReply(name, nullptr, "\"id\" must be an integer");

    rapidjson::StringBuffer out;
    Writer w(out);
    OpenReply(w, name, id);
    w.Key("ok");
    // Success is written before the request has run. That holds because a RequestError abandons
    // this buffer along with its open objects and arrays.
    w.Bool(true);
    try {
        Dispatch(target, std::string(name->GetString(), name->GetStringLength()), request, w, lastResume, resumed);
    } catch (const RequestError& e) {
        // Only RequestError is answered here; other exceptions go on to the caller.
        return ErrorReply(name, id, e.text);
    }
    w.EndObject();
    return std::string(out.GetString(), out.GetSize());
}

std::string StoppedEvent(DebugTarget& target, ResumeKind lastResume) {
    rapidjson::StringBuffer out;
    Writer w(out);
    w.StartObject();
    w.Key("event");
    w.String("stopped");
    // Taken once, so the reason and the place reported below come from the same stack.
    std::vector<DebugFrame> stack = target.Stack();
    uint16_t breakpoint = target.StopBreakpointId();
    w.Key("reason");
    // The order decides between reasons: a step that lands on a breakpoint is reported as
    // "breakpoint". An empty stack gives "start", and whatever is left that did not follow a pause
    // request gives "step".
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
    // Without frames there is no place to name, so function, file and line are left out.
    if (!stack.empty()) {
        w.Key("function");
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
