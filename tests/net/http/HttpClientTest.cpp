// The HTTP client on its own: contexts and their body growth, the eight workers and the queue,
// redirects, credentials, hostile servers and quitting while requests hang.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>

#include <string>
#include <vector>

#include "HttpTestSupport.h"
#include "LogCapture.h"
#include "net/HttpClient.h"

namespace tw::httptest {
namespace {

// Settings changed by a test go back afterwards.
class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(LocalServer::Get().Port(), 0);
        saved = HttpClient_Settings();
        HttpClient_SetUsed();
    }
    void TearDown() override { HttpClient_Settings() = saved; }
    static std::string Url(const std::string& path) { return LocalServer::Get().Url(path); }
    HttpClientSettings saved;
};

std::vector<int64_t> CapacitiesWhileAppending(int64_t total) {
    HTTP_REQ_CONTEXT c(kHttpInitialCapacity);
    std::vector<int64_t> seen{c.capacity};
    const std::vector<uint8_t> piece(kHttpChunkSize, 7);
    for (int64_t done = 0; done < total; done += kHttpChunkSize) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(kHttpChunkSize, total - done));
        EXPECT_TRUE(c.Append(piece.data(), n, INT32_MAX));
        if (c.capacity != seen.back()) seen.push_back(c.capacity);
    }
    EXPECT_EQ(c.received.load(), total);
    return seen;
}

TEST(HttpContext, BodyGrowsByThreeHalvesAndNeverPastTheLimit) {
    EXPECT_EQ(CapacitiesWhileAppending(300000), (std::vector<int64_t>{131072, 196608, 294912, 442368}));
    HTTP_REQ_CONTEXT fresh(kHttpInitialCapacity);
    EXPECT_EQ(fresh.body[0], 0xFF);
    EXPECT_EQ(fresh.contentLength.load(), -1);

    // A body that would pass the limit is refused whole, and the buffer never outgrows it.
    HTTP_REQ_CONTEXT c(kHttpInitialCapacity);
    const std::vector<uint8_t> piece(kHttpChunkSize, 1);
    int64_t appended = 0;
    while (c.Append(piece.data(), piece.size(), 200000)) appended += kHttpChunkSize;
    EXPECT_EQ(appended, 196608);
    EXPECT_LE(c.capacity, 200000);
}

TEST(HttpContext, ARequestBodyLongerThanTheBufferReplacesIt) {
    HTTP_REQ_CONTEXT_WIN32 c(kHttpInitialCapacity);
    std::string text(200000, 'q');
    c.SetRequestBody(text.c_str(), -1);
    EXPECT_EQ(c.requestBodyLength, 200000);
    EXPECT_EQ(c.capacity, 200000);
    const char bytes[] = {'a', 0, 'b'};
    c.SetRequestBody(bytes, 3);
    EXPECT_EQ(c.requestBodyLength, 3);
    EXPECT_EQ(c.body[2], 'b');
}

TEST_F(HttpClientTest, AnAnnouncedLengthGrowsTheBufferOnceAnUnannouncedOneAsItArrives) {
    struct Case {
        const char* path;
        int64_t capacity;
        int64_t announced;
    };
    for (const Case& k : {Case{"/bytes?n=300000", 300001, 300000}, Case{"/bytes?n=300000&cl=0", 442368, -1}}) {
        HttpContextPtr c = HttpClient_Get(Url(k.path).c_str());
        ASSERT_TRUE(WaitFinished(c)) << k.path;
        EXPECT_EQ(c->capacity, k.capacity) << k.path;
        EXPECT_EQ(c->contentLength.load(), k.announced) << k.path;
        ASSERT_EQ(c->received.load(), 300000) << k.path;
        EXPECT_EQ(c->body[299999], 299999 % 251) << k.path;
        EXPECT_EQ(c->httpStatus, 200);
        EXPECT_EQ(c->errorText, "");
    }
}

TEST_F(HttpClientTest, TenRequestsRunEightAndQueueTheRestOldestFirst) {
    ASSERT_EQ(HttpClient_RunningCount(), 0);
    std::vector<HttpContextPtr> all;
    all.push_back(HttpClient_Get(Url("/wait?ms=0").c_str()));
    // Long enough that the short one surely ends first, even on a loaded machine.
    for (int i = 0; i < 7; i++) all.push_back(HttpClient_Get(Url("/wait?ms=4000").c_str()));
    all.push_back(HttpClient_Post(Url("/echo").c_str(), "a=1"));
    all.push_back(HttpClient_Request(Url("/echo").c_str(), "PUT", "", "x", -1));
    EXPECT_EQ(HttpClient_RunningCount(), 8);
    EXPECT_EQ(HttpClient_QueuedCount(), 2);
    EXPECT_EQ(all[8]->state.load(), kHttpQueuedPost);
    EXPECT_EQ(all[9]->state.load(), kHttpQueuedRequest);
    HttpContextPtr get = HttpClient_Get(Url("/wait?ms=0").c_str());
    EXPECT_EQ(get->state.load(), kHttpQueuedGet);
    all.push_back(get);

    // The short request ends first: its slot goes to the oldest queued request alone.
    ASSERT_TRUE(WaitFinished(all[0]));
    EXPECT_NE(all[8]->state.load(), kHttpQueuedPost);
    EXPECT_EQ(all[9]->state.load(), kHttpQueuedRequest);
    EXPECT_EQ(all[10]->state.load(), kHttpQueuedGet);
    for (const HttpContextPtr& c : all) ASSERT_TRUE(WaitFinished(c));
    EXPECT_EQ(HttpClient_RunningCount(), 0);
    EXPECT_EQ(HttpClient_QueuedCount(), 0);
    std::string posted(reinterpret_cast<const char*>(all[8]->body), static_cast<size_t>(all[8]->received.load()));
    EXPECT_NE(posted.find("Content-Type: application/x-www-form-urlencoded"), std::string::npos) << posted;
    EXPECT_EQ(posted.substr(posted.size() - 3), "a=1");
}

TEST_F(HttpClientTest, RedirectsKeepTheFinalHeadersAndTheUserNameGoesWithoutThePassword) {
    HttpContextPtr redirected = HttpClient_Get(Url("/redirect?to=/bytes%3Fn%3D10").c_str());
    ASSERT_TRUE(WaitFinished(redirected));
    EXPECT_EQ(redirected->httpStatus, 200);
    EXPECT_EQ(redirected->received.load(), 10);
    EXPECT_NE(redirected->responseHeaders.find("X-Test: bytes"), std::string::npos);
    EXPECT_EQ(redirected->responseHeaders.find("Location"), std::string::npos);

    const std::string url = "http://someone:secret@127.0.0.1:" + std::to_string(LocalServer::Get().Port()) + "/echo";
    HttpContextPtr echo = HttpClient_Get(url.c_str());
    ASSERT_TRUE(WaitFinished(echo));
    const std::string request(reinterpret_cast<const char*>(echo->body), static_cast<size_t>(echo->received.load()));
    EXPECT_NE(request.find("Authorization: Basic c29tZW9uZTo="), std::string::npos) << request;  // "someone:"
    EXPECT_EQ(request.find("secret"), std::string::npos);
    EXPECT_NE(request.find("User-Agent: Tarnwick HTTP"), std::string::npos);
}

int DeadPort() {
    // A port that was just free: bound, then closed without listening.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    close(fd);
    return ntohs(a.sin_port);
}

// Every hostile answer ends the request with its error line and bounded memory.
TEST_F(HttpClientTest, HostileServersEachEndInOneErrorAndBoundedMemory) {
    HttpClient_Settings().lowSpeedBytes = 100;
    HttpClient_Settings().lowSpeedSeconds = 2;
    struct Case {
        std::string url;
        const char* error;  // the start of the recorded error text
    };
    const std::vector<Case> cases = {
        {Url("/drip"), "InternetReadFile: Timeout was reached"},
        {Url("/bigheader"), "HttpSendRequest: "},
        {Url("/manyheaders"), "HttpSendRequest: Response headers too large"},
        {Url("/huge"), "InternetReadFile: Maximum file size exceeded"},
        {Url("/chunkzz"), "InternetReadFile: "},
        {Url("/chunkmax"), "InternetReadFile: "},
        {Url("/reset"), "InternetReadFile: "},
        {Url("/loop"), "HttpSendRequest: Number of redirects hit maximum amount"},
        {Url("/redirect?to=ftp://127.0.0.1/x"), "HttpSendRequest: "},
        {Url("/redirect?to=file:///etc/passwd"), "HttpSendRequest: "},
        {"http://127.0.0.1:" + std::to_string(DeadPort()) + "/", "InternetConnect: Couldn't connect to server"},
    };
    test::LogCapture log(log::kError);
    std::vector<HttpContextPtr> contexts;
    for (const Case& k : cases) contexts.push_back(HttpClient_Get(k.url.c_str()));
    for (size_t i = 0; i < cases.size(); i++) {
        const HttpContextPtr& c = contexts[i];
        ASSERT_TRUE(WaitFinished(c)) << cases[i].url;
        EXPECT_EQ(c->errorText.rfind(cases[i].error, 0), 0u) << cases[i].url << " gave " << c->errorText;
        EXPECT_NE(log.Text().find("HttpError:" + c->errorText + "\n"), std::string::npos) << cases[i].url;
        EXPECT_LE(c->capacity, 1 << 20) << cases[i].url;
        EXPECT_LE(c->received.load(), 1 << 20) << cases[i].url;
    }
    const HttpContextPtr& huge = contexts[3];
    EXPECT_EQ(huge->contentLength.load(), int64_t(4294967296));
    EXPECT_EQ(huge->received.load(), 0);
    EXPECT_EQ(contexts.back()->httpStatus, 200);  // nothing arrived
}

TEST_F(HttpClientTest, CertificatesAreChecked) {
    LocalServer& secure = LocalServer::Secure();
    ASSERT_NE(secure.Port(), 0);
    HttpContextPtr untrusted = HttpClient_Get(secure.Url("/bytes?n=10").c_str());
    ASSERT_TRUE(WaitFinished(untrusted));
    EXPECT_EQ(untrusted->errorText.rfind("HttpSendRequest: ", 0), 0u) << untrusted->errorText;
    EXPECT_EQ(untrusted->received.load(), 0);

    HttpClient_Settings().caFile = LocalServer::CaFile();
    HttpContextPtr trusted = HttpClient_Get(secure.Url("/bytes?n=10").c_str());
    ASSERT_TRUE(WaitFinished(trusted));
    EXPECT_EQ(trusted->errorText, "");
    EXPECT_EQ(trusted->received.load(), 10);
}

TEST_F(HttpClientTest, ABodyAboveTheLimitFailsWhileItArrives) {
    HttpClient_Settings().bodyLimit = 200000;
    HttpContextPtr c = HttpClient_Get(Url("/bytes?n=300000&cl=0").c_str());
    ASSERT_TRUE(WaitFinished(c));
    EXPECT_EQ(c->errorText, "InternetReadFile: Maximum file size exceeded\n");
    EXPECT_LE(c->capacity, 200000);
}

TEST_F(HttpClientTest, QuittingWhileRequestsHangEndsAtOnce) {
    // Without the stop these would wait for the low-speed limit's ten minutes.
    HttpClient_Settings().lowSpeedSeconds = 600;
    std::vector<HttpContextPtr> hanging;
    for (int i = 0; i < 3; i++) hanging.push_back(HttpClient_Get(Url("/hang").c_str()));
    hanging.push_back(HttpClient_Get(Url("/drip").c_str()));
    PumpUntil([&] { return hanging[3]->state.load() == kHttpReading; });
    HttpClient_Shutdown();
    EXPECT_EQ(HttpClient_RunningCount(), 0);
    for (const HttpContextPtr& c : hanging) EXPECT_EQ(c->state.load(), kHttpFinished);

    // A request whose handler lets go of it stops as well; the client goes on serving.
    HttpContextPtr dropped = HttpClient_Get(Url("/hang").c_str());
    HttpClient_Release(dropped);
    ASSERT_TRUE(WaitFinished(dropped));
    HttpContextPtr after = HttpClient_Get(Url("/wait?ms=0").c_str());
    ASSERT_TRUE(WaitFinished(after));
    EXPECT_EQ(after->received.load(), 2);
}

}  // namespace
}  // namespace tw::httptest
