// Truncated, bit-flipped and random text through the response-header parser and the request
// header builder (run under the sanitizers, which catch a read out of bounds).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "HttpTestSupport.h"
#include "ScriptCalls.h"
#include "net/HttpBuiltins.h"

namespace tw::httptest {
namespace {

using test::Bytes;

const std::vector<std::string> kSeeds = {
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 10\r\n\r\n",
    "HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\nHTTP/1.1 200 OK\r\nA: b\r\n\r\n",
    "HTTP/1.0 204 No Content\nServer: x: y: z\n\n",
    ": \r\n:: \r\n \r\n\r\n\r\n",
    "Content-Length: -5\r\nContent-Length: 99999999999999999999999\r\n",
};

std::string Mutate(std::mt19937& rng, std::string text) {
    switch (rng() % 4) {
        case 0:  // truncated
            text.resize(text.empty() ? 0 : rng() % text.size());
            break;
        case 1:  // bit flips
            for (int i = 0, n = 1 + static_cast<int>(rng() % 8); i < n && !text.empty(); i++)
                text[rng() % text.size()] ^= static_cast<char>(1 << (rng() % 8));
            break;
        case 2: {  // random bytes
            text.assign(rng() % 200, '\0');
            for (char& c : text) c = static_cast<char>(rng());
            break;
        }
        default: {  // pieces of the seeds spliced together
            const std::string& other = kSeeds[rng() % kSeeds.size()];
            text = text.substr(0, text.empty() ? 0 : rng() % text.size()) + other.substr(rng() % other.size());
            break;
        }
    }
    return text;
}

TEST(HttpFuzz, ResponseHeadersOfAnyBytes) {
    std::mt19937 rng(62);
    for (int round = 0; round < 3000; round++) {
        std::string text = Mutate(rng, kSeeds[rng() % kSeeds.size()]);
        // The parser reads a NUL-terminated block, as the client stores it.
        CDS_Map* map = Http_ParseResponseHeaders(text.c_str());
        for (int32_t n = map->First(); n >= 0; n = map->Next(n)) {
            const std::string key(ValueToStringLeaf(map->At(n).key)->View());
            const std::string value(ValueToStringLeaf(map->At(n).value)->View());
            EXPECT_EQ(key.find_first_of("\r\n"), std::string::npos);
            EXPECT_EQ(value.find_first_of("\r\n"), std::string::npos);
            EXPECT_EQ(key.find(": "), std::string::npos);
        }
        map->Destroy();
    }
}

TEST(HttpFuzz, RequestHeaderTextOfAnyMap) {
    std::mt19937 rng(22);
    for (int round = 0; round < 2000; round++) {
        CDS_Map* map = CDS_Map::Create();
        for (int i = 0, n = static_cast<int>(rng() % 5); i < n; i++) {
            const std::string key = rng() % 3 == 0 ? "Content-Length" : Mutate(rng, kSeeds[rng() % kSeeds.size()]);
            const std::string value = Mutate(rng, std::to_string(static_cast<int64_t>(rng()) - (1ll << 31)));
            map->Set(Bytes(key), rng() % 4 == 0 ? BoxDouble(static_cast<double>(rng())) : Bytes(value));
        }
        const int64_t before = rng() % 2 == 0 ? -1 : static_cast<int64_t>(rng() % 100);
        int64_t length = before;
        const std::string text = Http_BuildHeaderText(map, length);
        // The length only ever comes down from a known one, and never goes negative once known.
        if (before >= 0) {
            EXPECT_LE(length, before);
            EXPECT_GE(length, 0);
        }
        EXPECT_GE(length, -1);
        if (!text.empty()) {
            EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
        }
        map->Destroy();
    }
}

}  // namespace
}  // namespace tw::httptest
