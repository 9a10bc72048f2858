// A small DNS responder on 127.0.0.1 for the resolver's tests: UDP queries for a few fixed names,
// NXDOMAIN for every other name. "slow.test" is answered after a delay, so that a lookup can be
// caught while it runs.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class DnsResponder {
public:
    static constexpr int kSlowMilliseconds = 300;

    DnsResponder() {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        socklen_t length = sizeof local;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
        port_ = ntohs(local.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }

    ~DnsResponder() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }

    std::string server() const { return "127.0.0.1:" + std::to_string(port_); }
    int queries() const { return queries_.load(); }
    int slow_answers() const { return slowAnswers_.load(); }

private:
    void Serve() {
        uint8_t query[512];
        while (!stop_) {
            pollfd wait{fd_, POLLIN, 0};
            if (poll(&wait, 1, 20) <= 0) continue;
            sockaddr_storage peer;
            socklen_t peerLength = sizeof peer;
            ssize_t got = recvfrom(fd_, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&peer), &peerLength);
            if (got < 17) continue;
            ++queries_;
            std::vector<uint8_t> answer = Answer(query, static_cast<size_t>(got));
            if (answer.empty()) continue;
            sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&peer), peerLength);
            if (slow_) ++slowAnswers_;
        }
    }

    std::vector<uint8_t> Answer(const uint8_t* query, size_t size) {
        // The question: labels from byte 12, then type and class.
        std::string name;
        size_t at = 12;
        while (at < size && query[at] != 0) {
            size_t length = query[at++];
            if (at + length > size) return {};
            if (!name.empty()) name += '.';
            name.append(reinterpret_cast<const char*>(query + at), length);
            at += length;
        }
        if (at + 5 > size) return {};
        uint16_t type = static_cast<uint16_t>(query[at + 1] << 8 | query[at + 2]);
        size_t questionEnd = at + 5;

        slow_ = name == "slow.test";
        if (slow_) std::this_thread::sleep_for(std::chrono::milliseconds(kSlowMilliseconds));
        std::vector<uint8_t> rdata;
        bool known = name == "game.test" || name == "v6.test" || slow_;
        if (type == 1 && (name == "game.test" || slow_)) rdata = {10, 1, 2, 3};
        if (type == 28 && name == "v6.test") rdata = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};

        std::vector<uint8_t> out(query, query + questionEnd);
        out[2] = 0x81;                           // a response, recursion desired
        out[3] = static_cast<uint8_t>(known ? 0x80 : 0x83);  // recursion available; NXDOMAIN
        out[6] = 0;
        out[7] = rdata.empty() ? 0 : 1;
        out[8] = out[9] = out[10] = out[11] = 0;
        if (!rdata.empty()) {
            const uint8_t record[] = {0xC0, 0x0C, static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type),
                                      0, 1, 0, 0, 0, 60, 0, static_cast<uint8_t>(rdata.size())};
            out.insert(out.end(), record, record + sizeof record);
            out.insert(out.end(), rdata.begin(), rdata.end());
        }
        return out;
    }

    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> queries_{0};
    std::atomic<int> slowAnswers_{0};
    bool slow_ = false;
    std::thread thread_;
};
