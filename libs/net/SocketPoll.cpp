// The poll over poll(2). Each kind (read, write, except) counts its descriptors against the same
// cap a select-based poll has, so a full kind fails the same way whatever the platform. One
// pollfd per watched descriptor; its position is kept by descriptor so that adding and removing
// cost nothing in the number watched.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "net/SocketPoll.h"

namespace tw::net {

namespace {

constexpr uint32_t kAllKinds = kPollRead | kPollWrite | kPollExcept;
constexpr const char* kKindNames[3] = {"readfds", "writefds", "exceptfds"};

short PollEventsFor(uint32_t kinds) {
    short events = 0;
    if (kinds & kPollRead) events |= POLLIN;
    if (kinds & kPollWrite) events |= POLLOUT;
    if (kinds & kPollExcept) events |= POLLPRI;
    return events;
}

// The watched kinds that poll's result makes ready. An error, a hang-up or a closed descriptor
// makes every watched kind ready: the owner's next call on it then reports what happened (a
// refused connect shows as writable and failed).
uint32_t ReadyKinds(short revents, uint32_t watched) {
    if (revents & (POLLERR | POLLHUP | POLLNVAL)) return watched;
    uint32_t kinds = 0;
    if (revents & (POLLIN | POLLRDNORM | POLLRDBAND)) kinds |= kPollRead;
    if (revents & (POLLOUT | POLLWRNORM | POLLWRBAND)) kinds |= kPollWrite;
    if (revents & POLLPRI) kinds |= kPollExcept;
    return kinds & watched;
}

class SocketPoll_Posix final : public SocketPoll {
public:
    explicit SocketPoll_Posix(size_t capacity) : capacity_(capacity), iterator_(this) {}

    void add_fd(Descriptor fd, uint32_t events) override {
        events &= kAllKinds;
        if (!events) return;
        if (fd > static_cast<Descriptor>(INT_MAX))
            throw std::invalid_argument("Invalid file descriptor passed to tw::net::SocketPoll::add_fd");
        const auto found = slots_.find(static_cast<int>(fd));
        const uint32_t present = found == slots_.end() ? 0 : kinds_[found->second];
        const uint32_t fresh = events & ~present;
        // Every kind is checked before anything changes.
        for (int k = 0; k < 3; ++k)
            if ((fresh & (1u << k)) && counts_[k] >= capacity_)
                throw std::runtime_error(std::string("Unable to add requested file descriptor to tw::net::SocketPoll (") +
                                         kKindNames[k] + " is full)");
        if (!fresh) return;
        for (int k = 0; k < 3; ++k)
            if (fresh & (1u << k)) ++counts_[k];
        if (found == slots_.end()) {
            slots_.emplace(static_cast<int>(fd), fds_.size());
            fds_.push_back({static_cast<int>(fd), PollEventsFor(fresh), 0});
            kinds_.push_back(fresh);
        } else {
            kinds_[found->second] |= fresh;
            fds_[found->second].events = PollEventsFor(kinds_[found->second]);
        }
    }

    void remove_fd(Descriptor fd, uint32_t events) override {
        if (fd > static_cast<Descriptor>(INT_MAX)) return;
        const auto found = slots_.find(static_cast<int>(fd));
        if (found == slots_.end()) return;
        const size_t slot = found->second;
        const uint32_t gone = events & kinds_[slot];
        for (int k = 0; k < 3; ++k)
            if (gone & (1u << k)) --counts_[k];
        kinds_[slot] &= ~gone;
        if (kinds_[slot]) {
            fds_[slot].events = PollEventsFor(kinds_[slot]);
            return;
        }
        // The last slot takes the freed place.
        const size_t last = fds_.size() - 1;
        if (slot != last) {
            fds_[slot] = fds_[last];
            kinds_[slot] = kinds_[last];
            slots_[fds_[slot].fd] = slot;
        }
        fds_.pop_back();
        kinds_.pop_back();
        slots_.erase(found);
    }

    uint32_t get_fd_events(Descriptor fd) const override {
        if (fd > static_cast<Descriptor>(INT_MAX)) return 0;
        const auto found = slots_.find(static_cast<int>(fd));
        return found == slots_.end() ? 0 : kinds_[found->second];
    }

    ReadyIterator& wait(int32_t ms) override {
        if (fds_.empty()) {
            if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            ready_.clear();
            iterator_.index = 0;
            return iterator_;
        }
        const int found = PollRetryingInterrupts(ms);
        if (found < 0)
            throw std::runtime_error("select() call failed (error code" + std::to_string(errno) + ")");
        ready_.clear();
        if (found > 0) {
            for (size_t i = 0; i < fds_.size(); ++i) {
                if (!fds_[i].revents) continue;
                const uint32_t kinds = ReadyKinds(fds_[i].revents, kinds_[i]);
                if (kinds) ready_.push_back({static_cast<Descriptor>(fds_[i].fd), kinds});
            }
            std::sort(ready_.begin(), ready_.end(), [](const Ready& a, const Ready& b) { return a.fd < b.fd; });
        }
        iterator_.index = 0;
        return iterator_;
    }

private:
    struct Ready {
        Descriptor fd;
        uint32_t events;
    };

    class Iterator final : public ReadyIterator {
    public:
        explicit Iterator(SocketPoll_Posix* poll) : poll(poll) {}
        bool valid() const override { return index < poll->ready_.size(); }
        Descriptor get_fd() const override { return poll->ready_[index].fd; }
        uint32_t get_events() const override { return poll->ready_[index].events; }
        ReadyIterator& next() override {
            ++index;
            return *this;
        }

        SocketPoll_Posix* poll;
        size_t index = 0;
    };

    // A signal may cut the wait short: wait again for what is left of the timeout.
    int PollRetryingInterrupts(int32_t ms) {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(std::max<int32_t>(ms, 0));
        int timeout = ms < 0 ? -1 : ms;
        for (;;) {
            const int found = ::poll(fds_.data(), fds_.size(), timeout);
            if (found >= 0 || errno != EINTR) return found;
            if (ms > 0) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
                timeout = static_cast<int>(std::max<decltype(left)>(left, 0));
            }
        }
    }

    size_t capacity_;
    size_t counts_[3] = {0, 0, 0};
    std::vector<pollfd> fds_;
    std::vector<uint32_t> kinds_;  // the watched kinds of fds_[i]
    std::unordered_map<int, size_t> slots_;  // descriptor -> index into fds_
    std::vector<Ready> ready_;
    Iterator iterator_;
};

}  // namespace

std::unique_ptr<SocketPoll> create_socket_poll(size_t capacity) { return std::make_unique<SocketPoll_Posix>(capacity); }

}  // namespace tw::net
