// The event socket over an eventfd: the counter is the wake-up, readable while it is not 0.
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>

#include "net/SocketPoll.h"
#include "netsys/WinSock.h"

namespace tw::net {

namespace {

// Keeps a flag and an eventfd counter in step under one mutex, so the same event can be polled
// through its descriptor or waited for on the condition variable. signal() raises both and reset()
// clears both; wait() consumes nothing, so the event stays raised until reset().
class EventSocket_Posix final : public EventSocket {
public:
    EventSocket_Posix() {
        fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (fd_ < 0) throw std::runtime_error("Unable to create event socket (error code " + std::to_string(errno) + ")");
    }
    ~EventSocket_Posix() override { close(fd_); }

    void signal() override {
        {
            std::lock_guard lock(mutex_);
            // Repeated signals write once, so the counter is only 0 or 1; a failed write throws
            // with the flag still false.
            if (!signalled_) {
                uint64_t one = 1;
                if (write(fd_, &one, sizeof one) != sizeof one) throw std::runtime_error("Unable to signal tw::net::EventSocket");
                signalled_ = true;
            }
        }
        wake_.notify_all();
    }

    void reset() override {
        std::lock_guard lock(mutex_);
        // The descriptor is non-blocking: reading a counter of 0 would fail with EAGAIN and throw.
        if (!signalled_) return;
        uint64_t value = 0;
        if (read(fd_, &value, sizeof value) <= 0) throw std::runtime_error("Unable to reset tw::net::EventSocket");
        signalled_ = false;
    }

    void wait() override {
        std::unique_lock lock(mutex_);
        // Returns at once if already signalled; the predicate also absorbs spurious wake-ups.
        wake_.wait(lock, [this] { return signalled_.load(); });
    }

    bool is_signalled() const override { return signalled_.load(); }

    PollSet get_poll_set() const override {
        PollSet set;
        set.add(static_cast<Descriptor>(fd_), kPollRead);
        return set;
    }

private:
    WinSockUser user_;
    std::mutex mutex_;
    // Changed only under the mutex; atomic so that is_signalled() can read it without locking.
    std::atomic<bool> signalled_{false};
    std::condition_variable wake_;
    int fd_ = -1;
};

}  // namespace

std::unique_ptr<EventSocket> create_event_socket() { return std::make_unique<EventSocket_Posix>(); }

}  // namespace tw::net
