/*
 * Feeds JSON requests straight to HandleRequest, without sockets, and compares the replies and
 * their effects on a FakeTarget. The target must be stopped with StopAt before inspection or
 * stepping is allowed, and continuing or stepping ends that state, so tests stop it again where
 * needed. Long lists and texts are fetched in a loop that passes each reply's "next" back as the
 * following "start" or "offset". A last test sends random and half-valid requests to show that
 * each still gets a reply.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include <rapidjson/document.h>

#include "FakeTarget.h"
#include "debugger/DebuggerProtocol.h"
#include "net/TwkTransport.h"

namespace tw::net {
namespace {

using testing::FakeTarget;

// Starts each request with a fresh resume kind and flag, so between calls only the target carries
// state. Callers interested in whether the scripts were set going pass resumedOut.
std::string Handle(FakeTarget& target, const std::string& request, bool* resumedOut = nullptr) {
    ResumeKind last = ResumeKind::kNone;
    bool resumed = false;
    std::string reply = HandleRequest(target, request, last, resumed);
    if (resumedOut) *resumedOut = resumed;
    return reply;
}

TEST(DebuggerProtocolTest, RepliesWhileStopped) {
    struct Case {
        const char* request;
        const char* reply;
    };
    // The rows run in order on one target: the first sets breakpoint 1 and the sixth clears it, so
    // they cannot be reordered freely. Handle 0 marks a value with nothing to open, while the
    // list's handle 7 is what the "properties" row then asks for. Unknown globals are listed under
    // "missing" and do not fail the request.
    const Case cases[] = {
        {R"({"id":1,"request":"setBreakpoint","file":"game.js","line":5})",
         R"({"reply":"setBreakpoint","id":1,"ok":true,"breakpoint":1})"},
        {R"({"id":2,"request":"stack"})",
         R"({"reply":"stack","id":2,"ok":true,"frames":[{"function":"update","file":"game.js","line":3},)"
         R"({"function":"game_top_level","file":"game.js","line":9}]})"},
        {R"({"id":3,"request":"variables","frame":0})",
         R"({"reply":"variables","id":3,"ok":true,"variables":[{"name":"x","value":"1.0","handle":0},)"
         R"({"name":"list","value":"[1,2]","handle":7}]})"},
        {R"({"id":4,"request":"globals","names":["score","nope"]})",
         R"({"reply":"globals","id":4,"ok":true,"globals":[{"name":"score","value":"42.0","handle":0}],"missing":["nope"]})"},
        {R"({"id":5,"request":"properties","handle":7})",
         R"({"reply":"properties","id":5,"ok":true,"properties":[{"name":"0","value":"1.0","handle":0},)"
         R"({"name":"1","value":"2.0","handle":0}]})"},
        {R"({"id":6,"request":"clearBreakpoint","breakpoint":1})", R"({"reply":"clearBreakpoint","id":6,"ok":true})"},
        {R"({"request":"pause"})", R"({"reply":"pause","id":null,"ok":true})"},
    };
    FakeTarget target;
    // Stopping with 0 means stopped without a breakpoint; other numbers name the breakpoint that
    // was hit.
    target.StopAt(0);
    for (const Case& c : cases) EXPECT_EQ(Handle(target, c.request), c.reply) << c.request;
    EXPECT_TRUE(target.breakpoints.empty());
    EXPECT_TRUE(target.pauseRequested);
}

TEST(DebuggerProtocolTest, BadRequestsGetErrorReplies) {
    struct Case {
        const char* request;
        const char* error;
    };
    const Case cases[] = {
        {R"({"request":"setBreakpoint","file":"game.js","line":4})", "no code at line 4"},
        {R"({"request":"setBreakpoint","file":"other.js","line":3})", "no loaded function in 'other.js'"},
        {R"({"request":"setBreakpoint","file":"game.js","line":0})", "\"line\" out of range: 0"},
        {R"({"request":"setBreakpoint","file":"game.js","line":4294967299})", "\"line\" out of range: 4294967299"},
        {R"({"request":"setBreakpoint","file":"game.js","line":3.5})", "\"line\" must be an integer"},
        {R"({"request":"setBreakpoint","line":3})", "missing \"file\""},
        {R"({"request":"clearBreakpoint","breakpoint":9})", "no breakpoint 9"},
        {R"({"request":"clearBreakpoint","breakpoint":65536})", "\"breakpoint\" out of range: 65536"},
        {R"({"request":"clearBreakpoint","breakpoint":-1})", "\"breakpoint\" out of range: -1"},
        {R"({"request":"variables","frame":2})", "no frame 2"},
        {R"({"request":"variables","frame":-1})", "\"frame\" out of range: -1"},
        {R"({"request":"properties","handle":8})", "no object with handle 8"},
        {R"({"request":"properties","handle":0})", "\"handle\" out of range: 0"},
        {R"({"request":"globals","names":"score"})", "\"names\" must be an array of strings"},
        {R"({"request":"globals","names":["a",1]})", "\"names\" must be an array of strings"},
        {R"({"request":"evaluate"})", "unknown request"},
        {R"({"request":7})", "a request needs a \"request\" name"},
        {R"({"id":"x","request":"stack"})", "\"id\" must be an integer"},
        {R"([1,2])", "a request must be a JSON object"},
        {R"({"request":"stack"} trailing)", "malformed request: The document root must not be followed by other values. at offset 20"},
        {R"({"request":"sta)", "malformed request: Missing a closing quotation mark in string. at offset 15"},
        {"", "malformed request: The document is empty. at offset 0"},
        {"{\"request\":\"\xff\"}", "malformed request: Invalid encoding in string. at offset 12"},
    };
    FakeTarget target;
    // Stopped first, so that the errors come from the requests themselves and not from the check
    // that the scripts are stopped.
    target.StopAt(0);
    for (const Case& c : cases) {
        std::string reply = Handle(target, c.request);
        EXPECT_NE(reply.find("\"ok\":false"), std::string::npos) << c.request;
        // The message sits inside a JSON string, so its quotes must be escaped before searching:
        // missing "file" appears as missing \"file\". The closing quote is part of the search, so
        // a longer message with the same beginning does not match.
        EXPECT_NE(reply.find(std::string("\"error\":\"") + [&] {
                      std::string e;
                      for (const char* p = c.error; *p; p++) {
                          if (*p == '"') e += '\\';
                          e += *p;
                      }
                      return e;
                  }() + "\""),
                  std::string::npos)
            << c.request << " -> " << reply;
    }
}

TEST(DebuggerProtocolTest, InspectionAndStepsNeedStoppedScripts) {
    FakeTarget target;
    // The empty "names" list shows that the state is checked even when there is nothing to look
    // up.
    for (const char* request : {R"({"request":"stepOver"})", R"({"request":"variables","frame":0})",
                                R"({"request":"properties","handle":7})", R"({"request":"globals","names":[]})"})
        EXPECT_NE(Handle(target, request).find(R"("error":"the scripts are not stopped")"), std::string::npos) << request;
    // The refused step must not have reached the target.
    EXPECT_TRUE(target.steps.empty());
    // "stack" is the exception: while the scripts run it succeeds with no frames.
    EXPECT_EQ(Handle(target, R"({"request":"stack"})"), R"({"reply":"stack","id":null,"ok":true,"frames":[]})");
}

TEST(DebuggerProtocolTest, ContinueAndStepsResume) {
    FakeTarget target;
    for (const char* step : {"stepOver", "stepInto", "stepOut"}) {
        // The previous step set the scripts going, so each round has to stop them again.
        target.StopAt(0);
        bool resumed = false;
        Handle(target, std::string(R"({"request":")") + step + "\"}", &resumed);
        EXPECT_TRUE(resumed) << step;
    }
    EXPECT_EQ(target.steps, (std::vector<std::string>{"over", "into", "out"}));
    target.StopAt(0);
    bool resumed = false;
    EXPECT_EQ(Handle(target, R"({"id":9,"request":"continue"})", &resumed), R"({"reply":"continue","id":9,"ok":true})");
    EXPECT_TRUE(resumed);
    EXPECT_FALSE(target.paused);
}

TEST(DebuggerProtocolTest, StoppedEventSaysWhereAndWhy) {
    FakeTarget target;
    // A stop at the start reports no function, file or line.
    target.paused = target.atStart = true;
    EXPECT_EQ(StoppedEvent(target, ResumeKind::kNone), R"({"event":"stopped","reason":"start"})");
    target.StopAt(2);
    // Breakpoint 2 decides the reason here, whatever resume kind is passed.
    EXPECT_EQ(StoppedEvent(target, ResumeKind::kContinue),
              R"({"event":"stopped","reason":"breakpoint","breakpoint":2,"function":"update","file":"game.js","line":3})");
    target.StopAt(0);
    // Without a breakpoint the reason comes from the resume kind: this call and the next see the
    // same target and differ only in that argument.
    EXPECT_EQ(StoppedEvent(target, ResumeKind::kStep),
              R"({"event":"stopped","reason":"step","function":"update","file":"game.js","line":3})");
    EXPECT_EQ(StoppedEvent(target, ResumeKind::kPause),
              R"({"event":"stopped","reason":"pause","function":"update","file":"game.js","line":3})");
}

// Shows just the first 200 characters on failure, since a reply can be about a megabyte long.
rapidjson::Document Parsed(const std::string& reply) {
    rapidjson::Document d;
    d.Parse(reply.data(), reply.size());
    EXPECT_FALSE(d.HasParseError()) << reply.substr(0, 200);
    return d;
}

// Text with the characters that escaping lengthens and that take several bytes.
std::string MixedText(size_t bytes, int seed) {
    // A quote doubles in size when escaped, and a control character grows from one byte to six, so
    // a page measured by its raw text would come out too long.
    const char* pieces[] = {"plain ", "\"quoted\" ", "line\n", "\x01ctl ", "\xC3\xBC ", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    std::string out;
    // The seed picks the first piece, so neighbouring seeds give different texts. Whole pieces are
    // added until the size is reached, so the result may be a few bytes longer than asked but
    // never ends inside a character.
    for (int i = seed; out.size() < bytes; i++) out += pieces[i % std::size(pieces)];
    return out;
}

// Lists that would not fit one packet come in pages: each reply within the cap, "next" naming
// where the following page starts, and the pages together the whole list in order.
TEST(DebuggerProtocolTest, LongListsComeInPagesWithinThePacketCap) {
    FakeTarget target;
    target.StopAt(0);
    std::vector<std::string> expected;
    // 400 values of at least 4000 bytes make 1.6 million bytes before escaping, more than one
    // packet can carry.
    for (int i = 0; i < 400; i++) {
        target.manyProperties.push_back({"p" + std::to_string(i), MixedText(4000, i), 0});
        expected.push_back("p" + std::to_string(i));
    }
    // A name far beyond any page is cut, on a character boundary.
    std::string euros;
    for (int i = 0; i < 1'000'000; i++) euros += "\xE2\x82\xAC";
    target.manyProperties[5].name = euros;
    // 4095 bytes are 1365 characters of three bytes each; one byte more would cut into the next
    // character.
    expected[5] = euros.substr(0, 4095);

    std::vector<std::string> names;
    size_t start = 0;
    int pages = 0;
    // The bound ends the loop should "next" never stop coming. The count goes up in the condition,
    // so after the break it includes the last page.
    while (pages++ < 100) {
        std::string reply =
            Handle(target, R"({"request":"properties","handle":20,"start":)" + std::to_string(start) + "}");
        ASSERT_LE(reply.size(), kMaxPacketPayload);
        rapidjson::Document d = Parsed(reply);
        ASSERT_TRUE(d["ok"].GetBool()) << reply.substr(0, 200);
        for (const auto& p : d["properties"].GetArray()) names.emplace_back(p["name"].GetString(), p["name"].GetStringLength());
        if (!d.HasMember("next")) break;
        // Each page must move forward, or a client following "next" would ask for the same page
        // again and again.
        ASSERT_GT(d["next"].GetUint64(), start);
        start = d["next"].GetUint64();
    }
    EXPECT_GE(pages, 2);
    EXPECT_EQ(names, expected);

    // Names that are looked up: each page's found and missing entries come from its own range.
    std::string request = R"({"request":"globals","names":[)";
    // Names 0, 7, 14 and so on up to 315 are "score", which makes 46 found and 274 missing out of
    // 320. The missing ones alone come to 274 * 3990 = 1093260 bytes, too much for one packet,
    // hence two pages. The JSON is left open so that each round can add its own "start".
    for (int i = 0; i < 320; i++) request += std::string(i ? "," : "") + (i % 7 ? "\"" + std::string(3990, 'a' + i % 26) + "\"" : "\"score\"");
    size_t missing = 0, found = 0;
    start = 0;
    pages = 0;
    while (pages++ < 10) {
        std::string reply = Handle(target, request + "],\"start\":" + std::to_string(start) + "}");
        ASSERT_LE(reply.size(), kMaxPacketPayload);
        rapidjson::Document d = Parsed(reply);
        ASSERT_TRUE(d["ok"].GetBool()) << reply.substr(0, 200);
        found += d["globals"].Size();
        missing += d["missing"].Size();
        if (!d.HasMember("next")) break;
        start = d["next"].GetUint64();
    }
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(found, 46u);
    EXPECT_EQ(missing, 274u);

    // The list has two entries, so start 2 is its end and gives an empty page, not an error.
    EXPECT_EQ(Handle(target, R"({"request":"properties","handle":7,"start":2})"),
              R"({"reply":"properties","id":null,"ok":true,"properties":[]})");
    EXPECT_EQ(Handle(target, R"({"request":"stack","start":1})"),
              R"({"reply":"stack","id":null,"ok":true,"frames":[{"function":"game_top_level","file":"game.js","line":9}]})");
    EXPECT_NE(Handle(target, R"({"request":"stack","start":-1})").find(R"("error":"\"start\" out of range: -1")"),
              std::string::npos);
}

// A long text is read in pieces through its handle; the pieces, each within the cap, put
// together give the text.
TEST(DebuggerProtocolTest, LongTextsAreReadInPieces) {
    FakeTarget target;
    target.StopAt(0);
    // 5 << 19 is 2621440 bytes, two and a half times 1 MiB, so one reply cannot hold it.
    target.longText = MixedText(5 << 19, 1);
    std::string text;
    uint64_t offset = 0;
    int pieces = 0;
    while (pieces++ < 100) {
        std::string reply = Handle(target, R"({"request":"text","handle":21,"offset":)" + std::to_string(offset) + "}");
        ASSERT_LE(reply.size(), kMaxPacketPayload);
        rapidjson::Document d = Parsed(reply);
        ASSERT_TRUE(d["ok"].GetBool()) << reply.substr(0, 200);
        // "length" gives the size of the whole text in bytes, not that of the piece.
        EXPECT_EQ(d["length"].GetUint64(), target.longText.size());
        text.append(d["text"].GetString(), d["text"].GetStringLength());
        if (!d.HasMember("next")) break;
        // "next" must equal the bytes received so far, so no piece overlaps the one before or
        // leaves a gap.
        ASSERT_EQ(d["next"].GetUint64(), text.size());
        offset = d["next"].GetUint64();
    }
    EXPECT_GE(pieces, 2);
    // Compared inside EXPECT_TRUE so that a failure does not print both texts, which are megabytes
    // long.
    EXPECT_TRUE(text == target.longText);

    struct Case {
        std::string request;
        std::string reply;
    };
    const size_t euro = target.longText.find("\xE2\x82\xAC");
    // An offset equal to the length is allowed and yields an empty text; one beyond it is out of
    // range. One byte past the start of the first euro sign falls on the second of its three bytes
    // and is refused, because a piece cannot begin inside a character.
    const Case cases[] = {
        {R"({"request":"text","handle":21,"offset":)" + std::to_string(target.longText.size()) + "}",
         R"({"reply":"text","id":null,"ok":true,"text":"","length":)" + std::to_string(target.longText.size()) + "}"},
        {R"({"request":"text","handle":3})", R"({"reply":"text","id":null,"ok":false,"error":"no text with handle 3"})"},
        {R"({"request":"text","handle":21,"offset":)" + std::to_string(euro + 1) + "}",
         R"({"reply":"text","id":null,"ok":false,"error":"\"offset\" )" + std::to_string(euro + 1) + R"( is inside a character"})"},
        {R"({"request":"text","handle":21,"offset":9999999})",
         R"({"reply":"text","id":null,"ok":false,"error":"\"offset\" out of range: 9999999"})"},
    };
    for (const Case& c : cases) EXPECT_EQ(Handle(target, c.request), c.reply) << c.request;
    target.Continue();
    EXPECT_EQ(Handle(target, R"({"request":"text","handle":21})"),
              R"({"reply":"text","id":null,"ok":false,"error":"the scripts are not stopped"})");
    // Whatever a request echoes is cut too.
    std::string name(kMaxPacketPayload - 40, 'n');
    EXPECT_LE(Handle(target, R"({"request":")" + name + R"("})").size(), 4200u);
}

// Random bytes, and requests built from the protocol's own words with random values, always get
// one reply and never disturb anything but what a valid request names.
TEST(DebuggerProtocolTest, FuzzedRequests) {
    std::mt19937 rng(20261214);
    const char* names[] = {"setBreakpoint", "clearBreakpoint", "continue", "pause", "stepOver", "stepInto", "stepOut",
                           "stack", "variables", "globals", "properties", "clearAllBreakpoints", "bogus"};
    const char* keys[] = {"file", "line", "breakpoint", "frame", "handle", "names", "id"};
    // Many values lie on limits: 65535 and 65536 on either side of 16 bits, 2147483648 just past a
    // signed 32-bit number, and 1e400 too large for a double.
    const char* values[] = {"0", "-1", "3", "5", "7", "65535", "65536", "2147483648", "-9223372036854775808",
                            "1e400", "3.0", "\"game.js\"", "\"\"", "null", "true", "[]", "[\"score\"]", "{}",
                            "[[[[[[[[[[]]]]]]]]]]", "\"\\u0000\""};
    // One target serves all the rounds, so breakpoints set by earlier requests are still there for
    // later ones to clear or trip over.
    FakeTarget target;
    for (int round = 0; round < 20000; round++) {
        std::string request;
        // A quarter of the requests are raw bytes, up to 47 of them. The others are well-formed
        // JSON, in which a key may occur twice, and one in eight of those is then cut at a random
        // place, possibly down to nothing.
        if (rng() % 4 == 0) {
            request.resize(rng() % 48);
            for (char& ch : request) ch = char(rng());
        } else {
            request = std::string("{\"request\":\"") + names[rng() % std::size(names)] + "\"";
            int members = int(rng() % 4);
            for (int m = 0; m < members; m++)
                request += std::string(",\"") + keys[rng() % std::size(keys)] + "\":" + values[rng() % std::size(values)];
            request += "}";
            if (rng() % 8 == 0) request.resize(rng() % (request.size() + 1));
        }
        // Requests that continue or step leave the scripts running, so now and then they are
        // stopped again. That way both states meet the random requests.
        if (rng() % 16 == 0) target.StopAt(0);
        std::string reply = Handle(target, request);
        ASSERT_EQ(reply.rfind("{\"reply\":", 0), 0u) << request;
        for (const auto& [id, line] : target.breakpoints) ASSERT_TRUE(line == 3 || line == 5);
    }
    // Nesting deep enough to exhaust a recursive parser's stack.
    std::string deep(1 << 20, '[');
    // The brackets are never closed, so an error is the right answer; the point is that a reply
    // comes back at all.
    EXPECT_NE(Handle(target, deep).find("\"ok\":false"), std::string::npos);
}

}  // namespace
}  // namespace tw::net
