// The HTTP tests' local server (http_server.py on 127.0.0.1, a free port) and a pump that runs the
// async queue until the events a test waits for have arrived.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/AsyncEvents.h"
#include "data/DsMap.h"
#include "ChildProcess.h"
#include "net/HttpClient.h"
#include "twvm/Converters.h"
#include "twvm/Leaves.h"

extern char** environ;

namespace tw::httptest {

// One server for the whole process; it ends with the process.
class LocalServer {
public:
    static LocalServer& Get() {
        static LocalServer server({});
        return server;
    }
    // The same server over TLS with a certificate of its own for 127.0.0.1, which `CaFile` holds.
    static LocalServer& Secure() {
        static LocalServer server(MakeCertificate());
        return server;
    }
    static std::string CaFile() { return Folder() + "/cert.pem"; }
    std::string Url(const std::string& path) const {
        return std::string(secure_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
    }
    int Port() const { return port_; }

private:
    static std::string Folder() {
        static const std::string folder = [] {
            std::string pattern = "/tmp/korvel-http-tls-XXXXXX";
            return std::string(mkdtemp(pattern.data()) ? pattern : "/tmp");
        }();
        return folder;
    }
    static std::vector<std::string> MakeCertificate() {
        const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
                                    " -addext subjectAltName=IP:127.0.0.1 -keyout " +
                                    Folder() + "/key.pem -out " + CaFile() + " 2>/dev/null";
        if (std::system(command.c_str()) != 0) return {"--tls", "missing", "missing"};
        return {"--tls", CaFile(), Folder() + "/key.pem"};
    }

    explicit LocalServer(const std::vector<std::string>& options)
        : secure_(!options.empty()), process_(Arguments(options)) {
        std::string line = process_.ReadLine();
        port_ = line.empty() ? 0 : std::stoi(line);
    }
    static std::vector<std::string> Arguments(const std::vector<std::string>& options) {
        std::vector<std::string> argv = {PYTHON3, std::string(HTTP_SERVERS) + "/http_server.py"};
        argv.insert(argv.end(), options.begin(), options.end());
        return argv;
    }

    bool secure_ = false;
    tw::testing::ChildProcess process_;
    int port_ = 0;
};

// One delivered event: its number, its map's keys in walk order and their values' texts.
struct Event {
    int32_t number = 0;
    std::vector<std::string> keys;
    std::vector<std::string> values;
    CDS_Map* headers = nullptr;  // "response_headers", when there is one

    std::string Text(const std::string& key) const {
        for (size_t i = 0; i < keys.size(); i++)
            if (keys[i] == key) return values[i];
        return "<missing>";
    }
    double Number(const std::string& key) const { return std::stod(Text(key)); }
    bool Final() const { return Text("status") != "1"; }
};

inline std::vector<Event>& Events() {
    static std::vector<Event> events;
    return events;
}

inline std::string Plain(twval v) {
    if (ValueIsString(v)) return std::string(ValueToStringLeaf(v)->View());
    if (ValueAs<CDS_Map>(v)) return "<map>";
    const double d = ArgToReal(v);
    char text[64];
    snprintf(text, sizeof text, "%.17g", d);
    return text;
}

inline void Record(int32_t number) {
    Event e;
    e.number = number;
    if (CDS_Map* map = ValueAs<CDS_Map>(GetAsyncLoad())) {
        for (int32_t n = map->First(); n >= 0; n = map->Next(n)) {
            const CDS_Map::Entry& entry = map->At(n);
            e.keys.push_back(Plain(entry.key));
            e.values.push_back(Plain(entry.value));
            if (e.keys.back() == "response_headers") e.headers = ValueAs<CDS_Map>(entry.value);
        }
    }
    Events().push_back(std::move(e));
}

// Processes the queue (the client reaps first) until `done` says so or a minute has passed.
inline bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (AsyncEventQueue* queue = GetAsyncEventQueue()) queue->Process(Record);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// The final event of a request id, once it has arrived.
inline const Event* FinalOf(double id) {
    for (const Event& e : Events())
        if (e.Text("id") == Plain(BoxDouble(id)) && e.Final()) return &e;
    return nullptr;
}

inline const Event& WaitFinal(double id) {
    static const Event none;
    if (!PumpUntil([&] { return FinalOf(id) != nullptr; })) return none;
    return *FinalOf(id);
}

// Waits for a context's worker and the reaper.
inline bool WaitFinished(const HttpContextPtr& c) {
    return PumpUntil([&] {
        HttpClient_Poll();
        return c->state.load() == kHttpFinished;
    });
}

}  // namespace tw::httptest
