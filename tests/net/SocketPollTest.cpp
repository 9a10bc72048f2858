// The poll over real descriptors (eventfds, socket pairs, a refused TCP connect) and the event
// socket.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "net/SocketPoll.h"

namespace tw::net::poll_test {

// Owns one descriptor and closes it on destruction. A move leaves -1 behind, so a vector of these
// can grow without closing a descriptor that is still in use.
struct Fd {
    int fd = -1;
    explicit Fd(int fd) : fd(fd) {}
    Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    ~Fd() {
        if (fd >= 0) close(fd);
    }
    Descriptor d() const { return static_cast<Descriptor>(fd); }
};

Fd MakeEventFd() { return Fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)); }

// Adds 1 to the eventfd's counter, which makes it readable. The tests do not read it back, so a
// woken descriptor stays ready through later waits.
void Wake(const Fd& fd) {
    uint64_t one = 1;
    ASSERT_EQ(write(fd.fd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
}

// Copies the results out of the iterator that wait returns by reference, keeping their order so
// that comparisons check the order too. The default of 0 ms only looks at what is ready now.
std::vector<std::pair<Descriptor, uint32_t>> Ready(SocketPoll& poll, int32_t ms = 0) {
    std::vector<std::pair<Descriptor, uint32_t>> out;
    for (auto& it = poll.wait(ms); it.valid(); it.next()) out.emplace_back(it.get_fd(), it.get_events());
    return out;
}

// An empty string means the descriptor was accepted. Exceptions other than runtime_error pass
// through and fail the test.
std::string AddError(SocketPoll& poll, Descriptor fd, uint32_t events) {
    try {
        poll.add_fd(fd, events);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST(PollSetTest, EntriesMergeByDescriptorInOrder) {
    PollSet a;
    a.add(7, kPollRead);
    a.add(7, kPollWrite);
    ASSERT_EQ(a.count, 1u);
    // Read is 1 and write is 2, so the single entry for 7 holds 3. A descriptor that is absent
    // answers 0.
    EXPECT_EQ(a.events_for(7), 3u);
    EXPECT_EQ(a.events_for(8), 0u);

    PollSet b;
    b.add(9, kPollExcept);
    b.add(7, kPollExcept);
    b.served_at_once = true;
    // Entries of the first set come first: 7 holds 3 from a, gains 4 from b and becomes 7, then 9
    // follows. The served_at_once flag is set if either side has it, and a itself is left
    // unchanged.
    const PollSet u = PollSet::union_of(a, b);
    ASSERT_EQ(u.count, 2u);
    EXPECT_EQ(u.entries[0].fd, 7u);
    EXPECT_EQ(u.entries[0].events, 7u);
    EXPECT_EQ(u.entries[1].fd, 9u);
    EXPECT_TRUE(u.served_at_once);
    EXPECT_FALSE(a.served_at_once);

    PollSet full;
    // Four different descriptors fill the set. A fifth throws and leaves the count at 4, while
    // more events for one already present need no new entry.
    for (Descriptor fd = 1; fd <= 4; ++fd) full.add(fd, kPollRead);
    EXPECT_THROW(full.add(5, kPollRead), std::logic_error);
    EXPECT_EQ(full.count, 4u);
    full.add(4, kPollWrite);  // present already: still fits
    EXPECT_EQ(full.events_for(4), 3u);
}

TEST(SocketPollTest, EachKindHoldsItsCapacityAndAFullKindFailsBeforeAnythingChanges) {
    struct Case {
        uint32_t kind;
        const char* error;
    };
    // Each kind has its own capacity and its own message, so the same steps are run for all three.
    for (const Case& c : {Case{kPollRead, "Unable to add requested file descriptor to tw::net::SocketPoll (readfds is full)"},
                          Case{kPollWrite, "Unable to add requested file descriptor to tw::net::SocketPoll (writefds is full)"},
                          Case{kPollExcept, "Unable to add requested file descriptor to tw::net::SocketPoll (exceptfds is full)"}}) {
        SCOPED_TRACE(c.error);
        auto poll = create_socket_poll(64);
        std::vector<Fd> fds;
        // One descriptor more than the capacity of 64. They must all be different, since adding a
        // watched one again takes no place.
        for (int i = 0; i < 65; ++i) fds.push_back(MakeEventFd());
        for (int i = 0; i < 64; ++i) EXPECT_EQ(AddError(*poll, fds[i].d(), c.kind), "");
        EXPECT_EQ(AddError(*poll, fds[64].d(), c.kind), c.error);
        EXPECT_EQ(poll->get_fd_events(fds[64].d()), 0u);
        // Watched already: harmless, and nothing changes.
        EXPECT_EQ(AddError(*poll, fds[3].d(), c.kind), "");
        EXPECT_EQ(poll->get_fd_events(fds[3].d()), c.kind);
        // The 65th with another kind beside the full one: neither is added.
        const uint32_t other = c.kind == kPollRead ? kPollWrite : kPollRead;
        // The other kind still has room, so this fails only because of the full one. Room must be
        // checked for every requested kind before any is recorded, or the descriptor would be left
        // half added.
        EXPECT_EQ(AddError(*poll, fds[64].d(), c.kind | other), c.error);
        EXPECT_EQ(poll->get_fd_events(fds[64].d()), 0u);
        // A freed place can be taken again.
        poll->remove_fd(fds[0].d(), c.kind);
        EXPECT_EQ(AddError(*poll, fds[64].d(), c.kind), "");
    }
}

TEST(SocketPollTest, WatchedEventsAddAndRemoveByKind) {
    auto poll = create_socket_poll();
    Fd a = MakeEventFd();
    poll->add_fd(a.d(), kPollRead);
    poll->add_fd(a.d(), kPollExcept);
    // Read (1) and except (4) were added in separate calls and are kept together as 5.
    EXPECT_EQ(poll->get_fd_events(a.d()), 5u);
    poll->remove_fd(a.d(), kPollWrite);  // not watched: nothing changes
    EXPECT_EQ(poll->get_fd_events(a.d()), 5u);
    poll->add_fd(a.d(), kPollWrite);
    poll->remove_fd(a.d(), kPollRead);
    // Removing one kind leaves the others of the same descriptor watched.
    EXPECT_EQ(poll->get_fd_events(a.d()), kPollWrite | kPollExcept);
    poll->remove_fd(a.d(), kPollWrite | kPollExcept);
    EXPECT_EQ(poll->get_fd_events(a.d()), 0u);
    poll->remove_fd(a.d(), kPollRead);  // not watched at all
    EXPECT_EQ(poll->get_fd_events(a.d()), 0u);
}

TEST(SocketPollTest, ReadyDescriptorsComeOnceEachInAscendingOrder) {
    auto poll = create_socket_poll();
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
    Fd left(pair[0]), right(pair[1]);
    std::vector<Fd> events;
    for (int i = 0; i < 4; ++i) events.push_back(MakeEventFd());
    // Watched in descending order; two of the eventfds woken, one watched but quiet.
    for (int i = 3; i >= 0; --i) poll->add_fd(events[i].d(), kPollRead);
    // This end will be ready for both kinds and must still come as one entry, not two.
    poll->add_fd(left.d(), kPollRead | kPollWrite);
    Wake(events[2]);
    Wake(events[0]);
    // A byte written at the right end makes the left end readable. It is writable already, as
    // nothing has been sent from it.
    ASSERT_EQ(write(right.fd, "x", 1), 1);

    std::vector<std::pair<Descriptor, uint32_t>> expected = {
        {events[0].d(), kPollRead}, {events[2].d(), kPollRead}, {left.d(), kPollRead | kPollWrite}};
    // The system chooses the descriptor numbers, so the expected list is sorted instead of
    // assuming which is lowest. Pairs compare by descriptor first.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Ready(*poll), expected);

    // A descriptor no longer watched is not reported, nor a kind no longer watched.
    poll->remove_fd(events[0].d(), kPollRead);
    poll->remove_fd(left.d(), kPollRead);
    // The eventfd was never read, so it is ready again. The left end still has its unread byte but
    // is now watched for writing only.
    expected = {{events[2].d(), kPollRead}, {left.d(), kPollWrite}};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Ready(*poll), expected);
}

TEST(SocketPollTest, ARefusedConnectIsWritableAndExceptional) {
    // A port nobody listens on: bound by the system, then closed.
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port lets the system pick a free one at bind, and getsockname then reads it back
    // into the same structure for the connect below.
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof in;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&in), sizeof in), 0);
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&in), &length), 0);
    close(probe);

    Fd client(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    const int started = ::connect(client.fd, reinterpret_cast<sockaddr*>(&in), sizeof in);
    // A non-blocking connect may report the refusal at once or leave it to be found by the poll;
    // both are accepted.
    ASSERT_TRUE(started == 0 || errno == EINPROGRESS || errno == ECONNREFUSED);
    auto poll = create_socket_poll();
    poll->add_fd(client.d(), kPollWrite | kPollExcept);
    // The time limit gives the refusal a chance to arrive, while a poll that misses it fails the
    // test instead of hanging.
    const auto ready = Ready(*poll, 2000);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].second, kPollWrite | kPollExcept);
}

TEST(SocketPollTest, AClosedDescriptorMakesItsWatchedKindsReadyInsteadOfFailingTheWait) {
    auto poll = create_socket_poll();
    Fd live = MakeEventFd();
    // The duplicate has its own number but shares the eventfd, so closing it leaves live usable.
    int closed = dup(live.fd);
    poll->add_fd(static_cast<Descriptor>(closed), kPollRead | kPollWrite);
    poll->add_fd(live.d(), kPollRead);
    close(closed);
    Wake(live);
    // The closed descriptor reports exactly the two kinds it was watched for, and the live one
    // beside it is still reported in the same wait.
    std::vector<std::pair<Descriptor, uint32_t>> expected = {{live.d(), kPollRead},
                                                             {static_cast<Descriptor>(closed), kPollRead | kPollWrite}};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Ready(*poll), expected);
}

TEST(SocketPollTest, TimeoutsWithNothingWatched) {
    auto poll = create_socket_poll();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(poll->wait(20).valid());
    // One millisecond less than the timeout is allowed for rounding. With nothing to watch, the
    // wait must still last its time.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(19));
    EXPECT_FALSE(poll->wait(0).valid());
    // A negative timeout otherwise waits without limit, so with nothing watched it has to return
    // at once.
    EXPECT_FALSE(poll->wait(-1).valid());  // nothing could ever wake it
}

TEST(SocketPollTest, ANegativeTimeoutWaitsUntilADescriptorIsReady) {
    auto poll = create_socket_poll();
    Fd a = MakeEventFd(), b = MakeEventFd();
    poll->add_fd(a.d(), kPollRead);
    poll->add_fd(b.d(), kPollRead);
    std::thread waker([&] {
        // The delay makes it likely that the main thread is already waiting when the wake comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Wake(b);
    });
    const auto ready = Ready(*poll, -1);
    // Joined before the comparison, since destroying a thread that is still joinable ends the
    // process.
    waker.join();
    EXPECT_EQ(ready, (std::vector<std::pair<Descriptor, uint32_t>>{{b.d(), kPollRead}}));
}

TEST(SocketPollTest, AFailedWaitKeepsTheLastResultAndTheIterator) {
    auto poll = create_socket_poll(2048);
    Fd a = MakeEventFd();
    std::vector<Fd> copies;
    // All the copies share one eventfd, so the single Wake makes all 40 ready and leaves the
    // iterator more entries to move to.
    for (int i = 0; i < 40; ++i) copies.push_back(Fd(dup(a.fd)));
    for (const Fd& c : copies) poll->add_fd(c.d(), kPollRead);
    Wake(a);
    auto& it = poll->wait(0);
    ASSERT_TRUE(it.valid());
    // Moved off the first entry so that a failed wait that restarts the iteration would be
    // noticed.
    it.next();
    const Descriptor second = it.get_fd();

    // poll(2) refuses more descriptors than the process may open.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    // 40 watched descriptors exceed a limit of 16, so poll fails with EINVAL. Only the soft limit
    // is lowered, which lets the process raise it again; descriptors already open stay open.
    low.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::string error;
    try {
        poll->wait(0);
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    // The limit holds for the whole process, so it is restored before the results are checked.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(error, "select() call failed (error code" + std::to_string(EINVAL) + ")");
    // The reference taken before the failure must still stand on the second entry.
    ASSERT_TRUE(it.valid());
    EXPECT_EQ(it.get_fd(), second);
}

TEST(EventSocketTest, SignalsCollapseIntoOneWakeUntilReset) {
    auto poll = create_socket_poll();
    auto event = create_event_socket();
    const PollSet set = event->get_poll_set();
    ASSERT_EQ(set.count, 1u);
    EXPECT_EQ(set.entries[0].events, kPollRead);
    EXPECT_FALSE(set.served_at_once);
    const Descriptor fd = set.entries[0].fd;
    poll->add_fd(fd, kPollRead);

    EXPECT_FALSE(event->is_signalled());
    EXPECT_TRUE(Ready(*poll).empty());
    event->signal();
    // The second signal must not need a second reset: the one reset below clears both.
    event->signal();
    EXPECT_TRUE(event->is_signalled());
    EXPECT_EQ(Ready(*poll), (std::vector<std::pair<Descriptor, uint32_t>>{{fd, kPollRead}}));
    event->reset();
    EXPECT_FALSE(event->is_signalled());
    EXPECT_TRUE(Ready(*poll).empty());
    event->reset();  // nothing in flight: harmless
    EXPECT_FALSE(event->is_signalled());
}

TEST(EventSocketTest, SignalsFromManyThreadsWakeTheWaiterOnce) {
    auto event = create_event_socket();
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        // Waiting does not use up the signal, which is why a later wait on the same event returns
        // at once.
        event->wait();
        woke = true;
    });
    std::vector<std::thread> signallers;
    for (int i = 0; i < 4; ++i)
        signallers.emplace_back([&] {
            for (int j = 0; j < 100; ++j) event->signal();
        });
    // All signallers are joined before the reset further down, so no late signal can set the event
    // again.
    for (auto& t : signallers) t.join();
    waiter.join();
    EXPECT_TRUE(woke);
    event->wait();  // signalled already: returns at once
    event->reset();
    auto poll = create_socket_poll();
    poll->add_fd(event->get_poll_set().entries[0].fd, kPollRead);
    // After 400 signals one reset must leave nothing readable.
    EXPECT_TRUE(Ready(*poll).empty());
}

}  // namespace tw::net::poll_test
