// A dispatcher pass over 1,000 idle registered sockets against one bare poll(2) over the same
// descriptors (eventfds that are never woken). The pass should cost at most twice the bare poll.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "net/SocketDispatcher.h"

using namespace tw::net;

namespace {

// Times a readiness check over many descriptors that never become ready, once as a direct system
// call and once through SocketDispatcher::step. Descriptors opens the eventfds and closes them at
// scope exit, while IdleSocket borrows one and reports its read interest through get_poll_set.
// Setup and teardown stay outside the timed loops.
constexpr int kSockets = 1000;

// An idle connected socket: it waits for its descriptor to become readable.
class IdleSocket final : public Socket {
public:
    explicit IdleSocket(int fd) : fd_(fd) {}
    bool connect() override { return true; }
    std::unique_ptr<NetBuffer> recv(size_t) override { return nullptr; }
    std::unique_ptr<NetBuffer> recv() override { return nullptr; }
    NetBuffer* peek(size_t) override { return nullptr; }
    NetBuffer* peek() override { return nullptr; }
    bool send(std::unique_ptr<NetBuffer>) override { return true; }
    bool sendto(std::unique_ptr<NetBuffer>, const Address&) override { throw std::logic_error("not a datagram socket"); }
    bool send_pending() override { return true; }
    PollSet get_poll_set() const override {
        PollSet set;
        set.add(static_cast<Descriptor>(fd_), kPollRead);
        return set;
    }
    SocketState get_state() const override { return SocketState::Connected; }

private:
    int fd_;
};

struct Descriptors {
    std::vector<int> fds;
    Descriptors() {
        // The initial count of 0 keeps each eventfd unreadable until something writes to it, and
        // nothing here does.
        for (int i = 0; i < kSockets; ++i) fds.push_back(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    }
    ~Descriptors() {
        for (int fd : fds) close(fd);
    }
};

void BM_BarePoll(benchmark::State& state) {
    Descriptors d;
    std::vector<pollfd> fds;
    for (int fd : d.fds) fds.push_back({fd, POLLIN, 0});
    // The zero timeout makes poll return at once; a negative one would block forever on these
    // descriptors.
    for (auto _ : state) benchmark::DoNotOptimize(poll(fds.data(), fds.size(), 0));
}
BENCHMARK(BM_BarePoll);

void BM_DispatcherPass(benchmark::State& state) {
    // Declared first, so destroyed last: the descriptors stay open until the sockets and the
    // dispatcher are gone.
    Descriptors d;
    SocketDispatcher dispatcher(create_socket_poll(2 * 1024));
    std::vector<std::unique_ptr<IdleSocket>> sockets;
    for (int fd : d.fds) {
        sockets.push_back(std::make_unique<IdleSocket>(fd));
        dispatcher.add_socket(sockets.back().get(), {[] {}, [](std::unique_ptr<NetBuffer>&) {}, [](const std::string&) {}});
    }
    for (auto _ : state) benchmark::DoNotOptimize(dispatcher.step());
    // The dispatcher was given raw pointers, and the vector that owns the sockets is destroyed
    // before it, so they are unregistered while still alive.
    for (auto& s : sockets) dispatcher.remove_socket(s.get());
}
BENCHMARK(BM_DispatcherPass);

}  // namespace
