// The request built-ins and their web events (62), through the async queue as a frame runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// ScriptCalls.h first: the fixture's namespace tw::testing would hide GoogleTest's inside it.
#include "ScriptCalls.h"
// (keep the order)
#include "../../base/SaveAreaFixture.h"
#include "HttpTestSupport.h"
#include "LogCapture.h"
#include "data/BufferTable.h"
#include "net/HttpBuiltins.h"

namespace tw::httptest {
namespace {

using test::CallGlobal;
using test::Str;

class HttpBuiltinsTest : public tw::testing::SaveAreaTest {
protected:
    // The base class goes first. A port of 0 means that the local server did not start, and the
    // event list is shared, so leftovers of an earlier test are cleared.
    void SetUp() override {
        tw::testing::SaveAreaTest::SetUp();
        ASSERT_NE(LocalServer::Get().Port(), 0);
        Events().clear();
    }
    static twval Url(const std::string& path) { return Str(LocalServer::Get().Url(path).c_str()); }
    // Gives the request id as a number, or -1 when the call refuses its URL.
    static double Call(const char* name, std::vector<twval> args) { return ArgToReal(CallGlobal(name, std::move(args))); }
    // Recorded events keep their entries as text, so the number is formatted the same way before
    // comparing. The pointers go into Events() and are only good until it changes.
    static std::vector<const Event*> EventsOf(double id) {
        std::vector<const Event*> found;
        for (const Event& e : Events())
            if (e.Text("id") == Plain(BoxDouble(id))) found.push_back(&e);
        return found;
    }
    static twval NewMap(std::vector<std::pair<twval, twval>> entries) {
        CDS_Map* map = CDS_Map::Create();
        for (auto& [k, v] : entries) map->Set(k, v);
        return BoxLeaf(map);
    }
    // A map walks bucket by bucket: the keys of a map made with that size hint and filled in that
    // order, in the order a script sees them.
    static std::vector<std::string> WalkOrder(int32_t hint, const std::vector<std::string>& keys) {
        // Builds a throwaway map instead of listing a fixed order, so the expectations follow the
        // map's hashing. The hint has to match the one used for the event's own map, or the
        // buckets may differ.
        CDS_Map* map = CDS_Map::CreateSized(hint);
        for (const std::string& k : keys) map->AddReal(k.c_str(), 0);
        std::vector<std::string> order;
        // First and Next give an entry index, and a negative one ends the walk.
        for (int32_t n = map->First(); n >= 0; n = map->Next(n)) order.push_back(Plain(map->At(n).key));
        map->Destroy();
        return order;
    }
};

TEST_F(HttpBuiltinsTest, AGetDeliversOneFinalMapFilledInItsKeyOrder) {
    const double id = Call("http_get", {Url("/echo")});
    ASSERT_GT(id, 0);
    const Event& e = WaitFinal(id);
    EXPECT_EQ(e.number, 62);
    EXPECT_EQ(e.keys, WalkOrder(6, {"id", "url", "result", "http_status", "response_headers", "status"}));
    EXPECT_EQ(e.Text("url"), LocalServer::Get().Url("/echo"));
    // The echo answers with the request's method on its first line; rfind with position 0 is a
    // check of the beginning only.
    EXPECT_EQ(e.Text("result").rfind("GET\n", 0), 0u) << e.Text("result");
    EXPECT_EQ(e.Number("http_status"), 200);
    EXPECT_EQ(e.Number("status"), 0);
    ASSERT_NE(e.headers, nullptr);
    const CDS_Map::Entry* length = e.headers->FindEntry(Str("Content-Length"));
    ASSERT_NE(length, nullptr);
    // Header values arrive as text, so the body's size is turned into text to compare.
    EXPECT_EQ(Plain(length->value), std::to_string(e.Text("result").size()));
}

TEST_F(HttpBuiltinsTest, URLsWithoutTheSchemeGiveMinusOneAndNoEvent) {
    // The queue may not exist before the first request, which counts as id 0. An unchanged last id
    // at the end shows that the refused calls took none.
    const uint32_t before = GetAsyncEventQueue() ? GetAsyncEventQueue()->LastId() : 0;
    const twval map = NewMap({});
    for (const char* url : {"HTTP://127.0.0.1/", "Https://127.0.0.1/", "ftp://127.0.0.1/", "", "http:/x", "//host/"}) {
        EXPECT_EQ(Call("http_get", {Str(url)}), -1) << url;
        EXPECT_EQ(Call("http_post_string", {Str(url), Str("a")}), -1) << url;
        EXPECT_EQ(Call("http_get_file", {Str(url), Str("f.txt")}), -1) << url;
        EXPECT_EQ(Call("http_request", {Str(url), Str("GET"), map, Str("")}), -1) << url;
    }
    EXPECT_EQ(GetAsyncEventQueue() ? GetAsyncEventQueue()->LastId() : 0, before);
}

TEST_F(HttpBuiltinsTest, AnEmptyBodyIsStatusMinusOneWithItsHttpStatus) {
    const Event& e = WaitFinal(Call("http_get", {Url("/status?code=204")}));
    // Status tells whether a body came, not whether the server was content: 204 is a success in
    // HTTP and still gives -1.
    EXPECT_EQ(e.Number("status"), -1);
    EXPECT_EQ(e.Number("http_status"), 204);
    EXPECT_EQ(e.Text("result"), "");
}

TEST_F(HttpBuiltinsTest, ALongDownloadReportsGrowingProgressThenOneFinalEvent) {
    const double id = Call("http_get", {Url("/bytes?n=102400&ms=15")});
    WaitFinal(id);
    const std::vector<const Event*> events = EventsOf(id);
    // At least two progress events and the final one, since the growth check below needs two to
    // compare.
    ASSERT_GE(events.size(), 3u);
    double last = -1;
    // Stops one short of the end, because the last event is the final one and has other keys.
    for (size_t i = 0; i + 1 < events.size(); i++) {
        const Event& p = *events[i];
        EXPECT_EQ(p.keys, WalkOrder(5, {"id", "status", "url", "contentLength", "sizeDownloaded"}));
        EXPECT_EQ(p.Number("status"), 1);
        EXPECT_EQ(p.Number("contentLength"), 102400);
        // Two reports in a row may show the same amount, so only a step back is an error here;
        // real growth is checked after the loop between the first and the last progress event.
        EXPECT_GE(p.Number("sizeDownloaded"), last);
        last = p.Number("sizeDownloaded");
    }
    EXPECT_LT(events.front()->Number("sizeDownloaded"), events[events.size() - 2]->Number("sizeDownloaded"));
    EXPECT_TRUE(events.back()->Final());
    // The body starts with a zero byte: no text, but a body arrived.
    EXPECT_EQ(events.back()->Number("status"), 0);
}

TEST_F(HttpBuiltinsTest, ABufferBodyIsCutToTheMapsContentLengthButNeverReadPastIt) {
    const int32_t body = CreateBuffer(10, kBufferFixed, 1);
    std::memcpy(GetBuffer(body)->data, "0123456789", 10);
    // The bytes were copied straight into the storage, so the used size has to be set by hand.
    GetBuffer(body)->usedSize = 10;
    struct Case {
        twval length;
        const char* line;  // the length line the server saw
        const char* sent;  // and the body
    };
    // A smaller length cuts the body: "5" sends 01234. A larger one is held to the 10 bytes there
    // are, so "50" becomes 10. Text that is negative or no number is ignored and the full 10 go
    // out, while " 0" is read as zero despite its space and sends nothing.
    const std::vector<Case> cases = {
        {Str("5"), "Content-Length: 5\n", "01234"},        {Str("50"), "Content-Length: 10\n", "0123456789"},
        {Str("-3"), "Content-Length: 10\n", "0123456789"}, {Str("abc"), "Content-Length: 10\n", "0123456789"},
        {Str(" 0"), "Content-Length: 0\n", ""},
    };
    for (const Case& k : cases) {
        Events().clear();
        const twval map = NewMap({{Str("Content-Length"), k.length}, {Str("X-Number"), BoxDouble(5)}});
        // A number as the body argument is a buffer id; a string would be sent as text.
        const Event& e = WaitFinal(Call("http_request", {Url("/echo"), Str("PUT"), map, BoxDouble(body)}));
        const std::string result = e.Text("result");
        EXPECT_EQ(result.rfind("PUT\n", 0), 0u) << result;
        EXPECT_NE(result.find("X-Number: 5\n"), std::string::npos) << result;
        EXPECT_NE(result.find(k.line), std::string::npos) << result;
        ASSERT_NE(result.find("\n\n"), std::string::npos);
        // The echo puts an empty line between headers and body, so the body starts two characters
        // after the first double line break.
        EXPECT_EQ(result.substr(result.find("\n\n") + 2), k.sent) << Plain(k.length);
    }
    FreeBufferSlot(body);
}

TEST_F(HttpBuiltinsTest, AnEmptyBufferTakesTheBodyAndASecondRequestAppends) {
    const int32_t target = CreateBuffer(0, kBufferGrow, 1);
    const twval map = NewMap({});
    const Event& first = WaitFinal(Call("http_request", {Url("/bytes?n=10"), Str("GET"), map, BoxDouble(target)}));
    // With a buffer as target the final map is different: "result" holds a byte count instead of
    // the text, and the two download sizes are added.
    EXPECT_EQ(first.keys, WalkOrder(8, {"id", "url", "result", "http_status", "response_headers", "contentLength",
                                        "sizeDownloaded", "status"}));
    EXPECT_EQ(first.Number("result"), 10);
    EXPECT_EQ(first.Number("sizeDownloaded"), 10);
    EXPECT_EQ(first.Number("status"), 0);
    EXPECT_EQ(GetBuffer(target)->refCount, 0);
    // The buffer is held while its request runs.
    const double id = Call("http_request", {Url("/bytes?n=20"), Str("GET"), map, BoxDouble(target)});
    // The hold is taken inside the call, before any frame has run, and given back by the time the
    // final event has arrived.
    EXPECT_EQ(GetBuffer(target)->refCount, 1);
    // 30 is the 10 bytes from the first request plus the 20 appended by this one.
    EXPECT_EQ(WaitFinal(id).Number("result"), 30);
    EXPECT_EQ(GetBuffer(target)->refCount, 0);
    const IBuffer* b = GetBuffer(target);
    ASSERT_GE(b->size, 30);
    // Each body counts up from 0, so the second starts again at index 10: index 12, for example,
    // must hold 2.
    for (int i = 0; i < 30; i++) EXPECT_EQ(b->data[i], i < 10 ? i : i - 10) << i;
    FreeBufferSlot(target);

    // A fixed buffer takes what fits before its end.
    const int32_t small = CreateBuffer(4, kBufferFixed, 1);
    EXPECT_EQ(WaitFinal(Call("http_request", {Url("/bytes?n=10"), Str("GET"), map, BoxDouble(small)})).Number("result"),
              4);
    // The first request filled all 4 bytes, so this one finds no room and reports 0.
    EXPECT_EQ(WaitFinal(Call("http_request", {Url("/bytes?n=10"), Str("GET"), map, BoxDouble(small)})).Number("result"),
              0);
    FreeBufferSlot(small);
}

TEST_F(HttpBuiltinsTest, ADeadPortGivesMinusOneWithStatus200AndAnErrorLine) {
    test::LogCapture log(log::kError);
    const Event& e = WaitFinal(Call("http_get", {Str("http://127.0.0.1:1/")}));
    EXPECT_EQ(e.Number("status"), -1);
    // No response ever came, yet the event says 200. A script can tell the failure only from
    // "status".
    EXPECT_EQ(e.Number("http_status"), 200);
    EXPECT_NE(log.Text().find("HttpError:InternetConnect: Couldn't connect to server\n"), std::string::npos)
        << log.Text();
}

TEST_F(HttpBuiltinsTest, GetFileWritesTheBodyIntoTheSaveArea) {
    const Event& e = WaitFinal(Call("http_get_file", {Url("/bytes?n=5000"), Str("got.bin")}));
    EXPECT_EQ(e.Number("status"), 0);
    // For a file download "result" is the full path of the written file, not the body.
    EXPECT_EQ(e.Text("result"), (root / "proj" / "got.bin").string());
    const std::string saved = Saved("got.bin");
    ASSERT_EQ(saved.size(), 5000u);
    // The served bytes repeat every 251, so the last one must be 4999 % 251 = 230. The cast is
    // needed because a plain char may be signed and would then show 230 as a negative number.
    EXPECT_EQ(static_cast<uint8_t>(saved[4999]), 4999 % 251);
    // A failed download still leaves an empty file, and says it could write it.
    const Event& missing = WaitFinal(Call("http_get_file", {Url("/nothing"), Str("empty.bin")}));
    // Here status reports on the file, not the server's answer: it is 0 although the page was not
    // found, and http_status alone shows the 404.
    EXPECT_EQ(missing.Number("status"), 0);
    EXPECT_EQ(missing.Number("http_status"), 404);
    EXPECT_EQ(Saved("empty.bin"), "");
    // A name the save area refuses writes nothing.
    EXPECT_EQ(WaitFinal(Call("http_get_file", {Url("/bytes?n=5"), Str("/etc/passwd")})).Number("status"), -1);
}

TEST_F(HttpBuiltinsTest, PostAndStringBodiesGoOutAsText) {
    const Event& post = WaitFinal(Call("http_post_string", {Url("/echo"), Str("name=kestro&x=1")}));
    EXPECT_EQ(post.Text("result").rfind("POST\n", 0), 0u);
    EXPECT_NE(post.Text("result").find("Content-Type: application/x-www-form-urlencoded\n"), std::string::npos);
    // The body is the last 15 characters, the length of "name=kestro&x=1"; the headers come before
    // it.
    EXPECT_EQ(post.Text("result").substr(post.Text("result").size() - 15), "name=kestro&x=1");

    // Neither keys nor values need to be strings: the number 7 serves as a header name and true as
    // a value, and both are turned into text.
    const twval map = NewMap({{Str("X-Flag"), kTrue}, {BoxDouble(7), Str("seven")}});
    const Event& request = WaitFinal(Call("http_request", {Url("/echo"), Str("POST"), map, Str("hello")}));
    const std::string text = request.Text("result");
    EXPECT_NE(text.find("X-Flag: 1\n"), std::string::npos) << text;  // a boolean's text
    EXPECT_NE(text.find("7: seven\n"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 5), "hello");
}

TEST_F(HttpBuiltinsTest, RequestArgumentsAndCrossOrigin) {
    // The third argument must be a map, so a plain number raises a script error.
    EXPECT_NE(test::Raised("http_request", {Url("/echo"), Str("GET"), BoxDouble(3), Str("")}), "<nothing raised>");
    // The value still refers to a map after Destroy, but the map is no longer alive, and the call
    // has to notice that and raise as well.
    CDS_Map* gone = CDS_Map::Create();
    gone->Destroy();
    EXPECT_NE(test::Raised("http_request", {Url("/echo"), Str("GET"), BoxLeaf(gone), Str("")}), "<nothing raised>");
    CallGlobal("http_set_request_crossorigin", {Str("use-credentials")});
    EXPECT_EQ(test::TextOf(CallGlobal("http_get_request_crossorigin", {})), "");
}

TEST_F(HttpBuiltinsTest, PostedMapsArriveAtTheNextProcessingAndFreeTheirBuffer) {
    CDS_Map* map = CDS_Map::CreateSized(2);
    map->AddReal("value", 3);
    const int32_t buffer = CreateBuffer(8, kBufferFixed, 1);
    // The buffer goes to the queue together with the map, so this test does not free it itself. It
    // must be gone once the event has been delivered.
    PostAsyncMapEventWithBuffer(BoxLeaf(map), buffer, 72);
    PostAsyncMapEvent(BoxLeaf(CDS_Map::Create()), 75);
    ASSERT_TRUE(PumpUntil([] { return Events().size() >= 2; }));
    // Events come out in the order they were posted, each with its own number, so 72 is before 75.
    EXPECT_EQ(Events()[0].number, 72);
    EXPECT_EQ(Events()[0].Text("value"), "3");
    EXPECT_EQ(Events()[1].number, 75);
    EXPECT_EQ(GetBuffer(buffer), nullptr);
}

TEST(HttpHeaderText, ResponseHeadersAndRequestLines) {
    // A line counts only if it has a colon followed by a space, so the status line, the one
    // without a colon and "C:tight" are dropped. The split is at the first such colon, which keeps
    // "x: y" whole. A repeated name replaces the earlier value, an empty name is kept, and the
    // blank line does not end the parsing, leaving three entries.
    CDS_Map* parsed = Http_ParseResponseHeaders(
        "HTTP/1.1 200 OK\r\nA: 1\r\n\r\nB: x: y\nno colon here\r\nA: 2\r\nC:tight\r\n: empty name\r\n");
    EXPECT_EQ(parsed->Size(), 3);
    EXPECT_EQ(Plain(parsed->FindEntry(Str("A"))->value), "2");
    EXPECT_EQ(Plain(parsed->FindEntry(Str("B"))->value), "x: y");
    EXPECT_EQ(Plain(parsed->FindEntry(Str(""))->value), "empty name");
    // Empty input still gives a map, one with no entries, not null.
    EXPECT_EQ(Http_ParseResponseHeaders("")->Size(), 0);

    struct Case {
        // The body length known before the call, with -1 for unknown; the call may change it.
        int64_t lengthBefore;
        twval value;
        int64_t lengthAfter;
        const char* text;
    };
    // The smaller length wins: 20 against "12" gives 12, and 5 against "12" stays 5 and is also
    // what the header says. With no known length "12" is taken over, while "-1" and "1x" produce
    // no header at all. A number instead of a string is written out as it is but leaves the length
    // at -1.
    const std::vector<Case> cases = {
        {-1, Str("12"), 12, "Content-Length: 12\r\n"}, {20, Str("12"), 12, "Content-Length: 12\r\n"},
        {5, Str("12"), 5, "Content-Length: 5\r\n"},    {5, Str("-1"), 5, "Content-Length: 5\r\n"},
        {-1, Str("-1"), -1, ""},                       {-1, Str("1x"), -1, ""},
        {-1, BoxDouble(12), -1, "Content-Length: 12\r\n"},
    };
    for (const Case& k : cases) {
        CDS_Map* map = CDS_Map::Create();
        map->Set(Str("Content-Length"), k.value);
        // The length is passed by reference, so each case needs its own copy, read again after the
        // call.
        int64_t length = k.lengthBefore;
        EXPECT_EQ(Http_BuildHeaderText(map, length), k.text) << Plain(k.value);
        EXPECT_EQ(length, k.lengthAfter) << Plain(k.value);
    }
    // With no entry in the map and no known length, no length line is made up.
    int64_t length = -1;
    EXPECT_EQ(Http_BuildHeaderText(CDS_Map::Create(), length), "");
}

}  // namespace
}  // namespace tw::httptest
