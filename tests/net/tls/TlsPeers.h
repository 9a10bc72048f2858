// The TLS tests' peers: a test certificate authority and a server certificate for "localhost" and
// 127.0.0.1 made by the openssl command line, python3 servers on 127.0.0.1 at a free port, a
// connected TCP socket of our own, and a loop that serves a socket the way the dispatcher does.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ChildProcess.h"

#include "net/Socket.h"

extern char** environ;

namespace tw::net::tlstest {

// The authority and the server's certificate, made once per process in a folder of their own that
// goes with the process.
class TestCertificates {
public:
    static const TestCertificates& Get() {
        static TestCertificates made;
        return made;
    }
    std::string ca() const { return folder_ + "/ca.pem"; }
    std::string cert() const { return folder_ + "/server.pem"; }
    std::string key() const { return folder_ + "/server.key"; }
    bool ok() const { return ok_; }

    ~TestCertificates() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

private:
    TestCertificates() {
        std::string pattern = "/tmp/korvel-tls-XXXXXX";
        if (!mkdtemp(pattern.data())) return;
        folder_ = pattern;
        const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        const std::string in = " 2>/dev/null && cd " + folder_ + " && ";
        const std::string script =
            "cd " + folder_ + " && openssl req -x509" + key + " -days 2 -subj '/CN=Korvel Test Authority'" +
            " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign" +
            " -keyout ca.key -out ca.pem" + in + "openssl req -new" + key + " -subj /CN=localhost" +
            " -keyout server.key -out server.csr" + in +
            "printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\nextendedKeyUsage=serverAuth\\n' > ext.cnf && " +
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile ext.cnf" +
            " -out server.pem 2>/dev/null";
        ok_ = std::system(script.c_str()) == 0;
    }

    std::string folder_;
    bool ok_ = false;
};

// A python3 server script from this folder; it prints its port and serves until its standard input
// closes (when this object goes).
class PythonPeer {
public:
    explicit PythonPeer(const std::string& script, const std::vector<std::string>& arguments = {})
        : process_(Arguments(script, arguments)) {
        std::string line = process_.ReadLine();
        port_ = line.empty() ? 0 : uint16_t(std::stoi(line));
    }

    uint16_t port() const { return port_; }

private:
    static std::vector<std::string> Arguments(const std::string& script, const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {PYTHON3, std::string(TLS_PEERS) + "/" + script};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return argv;
    }

    tw::testing::ChildProcess process_;
    uint16_t port_ = 0;
};

// A blocking connect to 127.0.0.1, handed over as an accepted (connected) TCP socket.
inline std::unique_ptr<TCPSocket> ConnectedTcp(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        if (fd >= 0) close(fd);
        return nullptr;
    }
    return create_accepted_tcp_socket(fd, Address("127.0.0.1", port));
}

struct Outcome {
    bool done = false;
    std::string error;  // the runtime error that ended the loop; empty when none
};

// Serves the socket as a dispatcher pass would (connect while connecting, then send what is
// queued and receive), waiting on its poll set between passes, until `done` says so, a runtime
// error is raised, the socket is disconnected or 20 seconds have gone by.
inline Outcome Serve(Socket& socket, const std::function<void(std::unique_ptr<NetBuffer>)>& onData,
                     const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return {true, ""};
        PollSet set = socket.get_poll_set();
        if (!set.served_at_once) {
            std::vector<pollfd> fds;
            for (size_t i = 0; i < set.count; i++) {
                short events = 0;
                if (set.entries[i].events & kPollRead) events |= POLLIN;
                if (set.entries[i].events & kPollWrite) events |= POLLOUT;
                fds.push_back({int(set.entries[i].fd), events, 0});
            }
            poll(fds.data(), fds.size(), 10);
        }
        try {
            SocketState state = socket.get_state();
            if (state == SocketState::Disconnected) return {done(), "disconnected"};
            if (state == SocketState::Connecting && !socket.connect()) continue;
            socket.send_pending();
            while (auto buffer = socket.recv()) onData(std::move(buffer));
        } catch (const std::runtime_error& e) {
            return {done(), e.what()};
        }
    }
    return {done(), "timed out"};
}

}  // namespace tw::net::tlstest
