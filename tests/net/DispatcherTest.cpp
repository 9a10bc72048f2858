// The dispatcher over fake sockets whose descriptors are eventfds (readable once woken) and a
// poll that records what it is told.
#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "net/SocketDispatcher.h"

namespace tw::net::dispatcher_test {

// Checks which watches SocketDispatcher places, whom it serves in a pass and in what order. A test
// registers FakeSocket objects whose needs name EventFd descriptors, wakes some of them, runs
// step() and compares the journal of socket calls and callbacks with the expected one.
// RecordingPoll notes the watch changes while a real poll does the waiting. An eventfd stays
// readable until its counter is read, so a woken descriptor is ready in each later pass until
// Quiet(). Sockets and servers are registered by plain pointer and must be removed before they are
// destroyed.
struct EventFd {
    int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    EventFd() = default;
    // A copy would close the same descriptor a second time.
    EventFd(const EventFd&) = delete;
    ~EventFd() { close(fd); }
    Descriptor d() const { return static_cast<Descriptor>(fd); }
    void Wake() const {
        // An eventfd takes writes of eight bytes and adds the value to its counter; a counter
        // above zero makes it readable.
        uint64_t one = 1;
        EXPECT_EQ(write(fd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    }
    // Reading resets the counter to zero. The descriptor is non-blocking, so calling this without
    // a prior Wake() fails at once instead of hanging, and the result is ignored on purpose.
    void Quiet() const {
        uint64_t value = 0;
        (void)!read(fd, &value, sizeof value);
    }
};

// A socket whose state, needs and input the test sets; every call is written to the journal.
class FakeSocket final : public Socket {
public:
    // The journal is held by reference, so sockets given the same one write into a single list
    // that shows the order between them.
    FakeSocket(std::string name, std::vector<std::string>& journal) : name(std::move(name)), journal(journal) {}

    // A set error wins over the countdown. With connects_to_fail at 1 the first call returns false
    // and the second one connects.
    bool connect() override {
        journal.push_back(name + " connect");
        if (!connect_error.empty()) throw std::runtime_error(connect_error);
        if (connects_to_fail > 0) {
            --connects_to_fail;
            return false;
        }
        state = SocketState::Connected;
        return true;
    }
    // The error is thrown before the queue is touched, so queued input stays there. Null means
    // there is nothing to read at the moment.
    std::unique_ptr<NetBuffer> recv() override {
        journal.push_back(name + " recv");
        if (!recv_error.empty()) throw std::runtime_error(recv_error);
        if (incoming.empty()) return nullptr;
        auto buffer = NetBuffer::create(incoming.front().data(), incoming.front().size());
        incoming.pop_front();
        return buffer;
    }
    bool send_pending() override {
        journal.push_back(name + " send_pending");
        if (!send_error.empty()) throw std::runtime_error(send_error);
        return true;
    }
    // The overloads these tests do not need throw, so an unexpected call cannot pass as an empty
    // result.
    std::unique_ptr<NetBuffer> recv(size_t) override { throw std::logic_error("unused"); }
    NetBuffer* peek(size_t) override { throw std::logic_error("unused"); }
    NetBuffer* peek() override { throw std::logic_error("unused"); }
    bool send(std::unique_ptr<NetBuffer>) override { throw std::logic_error("unused"); }
    bool sendto(std::unique_ptr<NetBuffer>, const Address&) override { throw std::logic_error("unused"); }
    PollSet get_poll_set() const override { return needs; }
    SocketState get_state() const override { return state; }

    // Adds to the present needs; a test that wants to replace them assigns an empty set first.
    void Wants(Descriptor fd, uint32_t events) { needs.add(fd, events); }

    std::string name;
    std::vector<std::string>& journal;
    SocketState state = SocketState::Connected;
    // Besides descriptors this carries served_at_once, which makes a socket due without any ready
    // descriptor.
    PollSet needs;
    std::deque<std::string> incoming;
    int connects_to_fail = 0;
    std::string connect_error, recv_error, send_error;
};

// A real poll that notes every add and remove.
class RecordingPoll final : public SocketPoll {
public:
    RecordingPoll(size_t capacity, std::vector<std::string>& calls) : inner_(create_socket_poll(capacity)), calls_(calls) {}
    // The call is noted before it is forwarded, so an add that the real poll refuses with an
    // exception is in the list too.
    void add_fd(Descriptor fd, uint32_t events) override {
        calls_.push_back("add " + std::to_string(fd) + " " + std::to_string(events));
        inner_->add_fd(fd, events);
    }
    void remove_fd(Descriptor fd, uint32_t events) override {
        calls_.push_back("remove " + std::to_string(fd) + " " + std::to_string(events));
        inner_->remove_fd(fd, events);
    }
    // Answers from the real poll, so tests can check the watches in force and not just the calls
    // made.
    uint32_t get_fd_events(Descriptor fd) const override { return inner_->get_fd_events(fd); }
    ReadyIterator& wait(int32_t ms) override { return inner_->wait(ms); }

private:
    std::unique_ptr<SocketPoll> inner_;
    std::vector<std::string>& calls_;
};

class DispatcherTest : public ::testing::Test {
protected:
    // The capacity goes to the real poll; a derived fixture passes a small one to make it run
    // full.
    explicit DispatcherTest(size_t capacity = 64) {
        auto poll = std::make_unique<RecordingPoll>(capacity, poll_calls);
        // The raw pointer has to be taken before the move gives the poll to the dispatcher, and it
        // is valid only as long as the dispatcher keeps it. The local variable hides the member,
        // hence this->.
        this->poll = poll.get();
        dispatcher = std::make_unique<SocketDispatcher>(std::move(poll));
    }

    // The vector holds pointers, so a returned reference stays good when later calls make the
    // vector grow. It ends with sockets.clear().
    FakeSocket& Make(const std::string& name) {
        sockets.push_back(std::make_unique<FakeSocket>(name, journal));
        return *sockets.back();
    }

    // Callbacks that write to the journal and then run the test's extra step, if any.
    SocketCallbacks Journaled(FakeSocket& s, std::function<void()> then = nullptr) {
        // The callbacks keep a reference to the socket, which must therefore outlive its
        // registration. The journal entry comes before the extra step, so it is there even if that
        // step throws or removes the socket.
        return {[this, &s, then] {
                    journal.push_back(s.name + " on_connect");
                    if (then) then();
                },
                [this, &s, then](std::unique_ptr<NetBuffer>& b) {
                    journal.push_back(s.name + " on_data " + std::string(b->data.begin(), b->data.end()));
                    if (then) then();
                },
                [this, &s, then](const std::string& text) {
                    journal.push_back(s.name + " on_error " + text);
                    if (then) then();
                }};
    }

    // Empties the journal as well, so the next comparison sees only what happened since.
    std::vector<std::string> TakeJournal() { return std::exchange(journal, {}); }

    std::vector<std::string> journal;
    // Declared before the dispatcher, so it still exists while the dispatcher and the poll that
    // writes here are destroyed.
    std::vector<std::string> poll_calls;
    RecordingPoll* poll = nullptr;
    std::vector<std::unique_ptr<FakeSocket>> sockets;
    std::unique_ptr<SocketDispatcher> dispatcher;  // after the sockets: it goes first
};

// Returns an empty string if the call throws nothing; exceptions of other kinds pass through to
// the test.
std::string LogicError(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::logic_error& e) {
        return e.what();
    }
    return "";
}

TEST_F(DispatcherTest, MisusedRegistrationsAreRefusedAndChangeNothing) {
    FakeSocket& a = Make("a");
    FakeSocket& stranger = Make("stranger");
    EventFd fd;
    a.Wants(fd.d(), kPollRead);
    dispatcher->add_socket(&a, Journaled(a));
    struct FakeServer final : Server {
        std::unique_ptr<Socket> accept() override { return nullptr; }
        Address get_address() const override { return {}; }
    } server, other_server;
    dispatcher->add_server(&server, [](std::unique_ptr<Socket>&&) {}, [](const std::string&) {});
    // Drops the watch made for the valid registration, so that any entry found later comes from a
    // refused call.
    poll_calls.clear();

    struct Case {
        std::function<void()> call;
        const char* error;
    };
    for (const Case& c : {
             Case{[&] { dispatcher->add_socket(&a, Journaled(a)); },
                  "tw::net::SocketDispatcher::add_socket() called with a duplicate socket"},
             Case{[&] { dispatcher->remove_socket(&stranger); },
                  "tw::net::SocketDispatcher::remove_socket() called with a unknown socket"},
             Case{[&] { dispatcher->signal_socket(&stranger); },
                  "tw::net::SocketDispatcher::signal_socket() called with a unknown socket"},
             Case{[&] { dispatcher->add_server(&server, [](std::unique_ptr<Socket>&&) {}, [](const std::string&) {}); },
                  "tw::net::SocketDispatcher::add_server() called with a duplicate server"},
             Case{[&] { dispatcher->remove_server(&other_server); },
                  "tw::net::SocketDispatcher::remove_server() called with a unknown server"},
         })
        EXPECT_EQ(LogicError(c.call), c.error);
    EXPECT_TRUE(poll_calls.empty());
    EXPECT_TRUE(dispatcher->has_socket(&a));
    EXPECT_FALSE(dispatcher->has_socket(&stranger));
    dispatcher->remove_socket(&a);
    // The server is a local of this test and is destroyed before the fixture's dispatcher, so it
    // has to be unregistered here.
    dispatcher->remove_server(&server);
}

TEST_F(DispatcherTest, TwoSocketsOnOneDescriptorMakeOneWatch) {
    EventFd shared, own;
    FakeSocket& a = Make("a");
    FakeSocket& b = Make("b");
    a.Wants(shared.d(), kPollRead);
    b.Wants(shared.d(), kPollRead | kPollWrite);
    b.Wants(own.d(), kPollRead);
    dispatcher->add_socket(&a, Journaled(a));
    dispatcher->add_socket(&b, Journaled(b));
    const std::string s = std::to_string(shared.d()), o = std::to_string(own.d());
    // Read is 1 and write is 2. The first socket already has the shared descriptor watched for
    // read, so the second adds just write there, plus read on its own descriptor.
    EXPECT_EQ(poll_calls, (std::vector<std::string>{"add " + s + " 1", "add " + s + " 2", "add " + o + " 1"}));
    poll_calls.clear();

    // Both watchers of a ready descriptor are served, in registration order.
    shared.Wake();
    a.incoming = {"x"};
    b.incoming = {"y"};
    EXPECT_TRUE(dispatcher->step());
    EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"a send_pending", "a recv", "a on_data x", "b send_pending", "b recv",
                                                       "b on_data y"}));
    shared.Quiet();

    // The watch goes only with its last watcher.
    dispatcher->remove_socket(&b);
    // The first socket still needs read on the shared descriptor, so that watch must survive this
    // removal.
    EXPECT_EQ(poll_calls, (std::vector<std::string>{"remove " + s + " 2", "remove " + o + " 1"}));
    poll_calls.clear();
    dispatcher->remove_socket(&a);
    EXPECT_EQ(poll_calls, (std::vector<std::string>{"remove " + s + " 1"}));
    EXPECT_EQ(poll->get_fd_events(shared.d()), 0u);
}

TEST_F(DispatcherTest, ChangedNeedsMoveOnlyTheWatchesThatChanged) {
    EventFd one, two;
    FakeSocket& a = Make("a");
    a.Wants(one.d(), kPollRead);
    dispatcher->add_socket(&a, Journaled(a));
    poll_calls.clear();
    a.needs = {};
    a.Wants(one.d(), kPollRead | kPollWrite);
    a.Wants(two.d(), kPollRead);
    // Makes the dispatcher compare the socket's current needs with the watches it holds for it.
    dispatcher->signal_socket(&a);
    const std::string s1 = std::to_string(one.d()), s2 = std::to_string(two.d());
    // Read on the first descriptor is in both the old and the new needs, so no call is made for
    // it.
    EXPECT_EQ(poll_calls, (std::vector<std::string>{"add " + s1 + " 2", "add " + s2 + " 1"}));
    poll_calls.clear();
    a.needs = {};
    a.Wants(two.d(), kPollRead);
    dispatcher->signal_socket(&a);
    // The first descriptor is no longer needed and loses its events in one call each; the watch on
    // the second is untouched.
    EXPECT_EQ(poll_calls, (std::vector<std::string>{"remove " + s1 + " 1", "remove " + s1 + " 2"}));
    dispatcher->remove_socket(&a);
}

TEST_F(DispatcherTest, RemovalInsideACallbackSkipsNobody) {
    // Four ready sockets; during the pass one of them removes itself, an earlier one or a later one.
    struct Case {
        const char* name;
        int remover, removed;
        std::vector<std::string> served;
    };
    // The removing step runs after its socket's data is journaled, so a socket that removes itself
    // still counts as served, as does one served earlier. Only removing a later one shortens the
    // list: s1 removes s2, leaving s0, s1 and s3.
    for (const Case& c : {Case{"itself", 1, 1, {"s0", "s1", "s2", "s3"}},
                          Case{"an earlier one", 2, 0, {"s0", "s1", "s2", "s3"}},
                          Case{"a later one", 1, 2, {"s0", "s1", "s3"}},
                          Case{"the last one", 3, 3, {"s0", "s1", "s2", "s3"}}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<EventFd>> fds;
        std::vector<FakeSocket*> ready;
        for (int i = 0; i < 4; ++i) {
            fds.push_back(std::make_unique<EventFd>());
            FakeSocket& s = Make("s" + std::to_string(i));
            s.Wants(fds.back()->d(), kPollRead);
            s.incoming = {"d"};
            ready.push_back(&s);
        }
        for (int i = 0; i < 4; ++i) {
            FakeSocket& s = *ready[i];
            // The index is captured by value because the loop variable changes and is gone by the
            // time the callback runs.
            dispatcher->add_socket(&s, Journaled(s, [&, i] {
                                       if (i == c.remover) dispatcher->remove_socket(ready[c.removed]);
                                   }));
        }
        for (auto& fd : fds) fd->Wake();
        journal.clear();
        EXPECT_TRUE(dispatcher->step());
        std::vector<std::string> served;
        for (const std::string& line : journal)
            if (line.find(" on_data") != std::string::npos) served.push_back(line.substr(0, 2));
        // Served in descriptor order, which is registration order for descriptors opened in order.
        std::sort(served.begin(), served.end());
        EXPECT_EQ(served, c.served);
        // What the callback did not remove is removed here, because the sockets are freed at the
        // end of each case.
        for (FakeSocket* s : ready)
            if (dispatcher->has_socket(s)) dispatcher->remove_socket(s);
        EXPECT_FALSE(dispatcher->step());  // nothing left in the ready list
        sockets.clear();
    }
}

TEST_F(DispatcherTest, ASocketThatDeliveredIsServedAgainUntilItHasNothing) {
    EventFd fd;
    FakeSocket& a = Make("a");
    a.Wants(fd.d(), kPollRead);
    // Two pieces for one wake: the first pass delivers one of them, so the second depends on the
    // socket staying in the ready list.
    a.incoming = {"one", "two"};
    dispatcher->add_socket(&a, Journaled(a));
    EXPECT_FALSE(dispatcher->step());  // not ready, not served
    EXPECT_TRUE(TakeJournal().empty());
    fd.Wake();
    EXPECT_TRUE(dispatcher->step());
    fd.Quiet();
    EXPECT_TRUE(dispatcher->step());  // no descriptor ready: served because it delivered
    EXPECT_FALSE(dispatcher->step());  // recv gave nothing: it leaves the list
    // The journal below ends with a single send_pending and recv pair without data, which shows
    // that this last pass made no calls at all.
    EXPECT_FALSE(dispatcher->step());
    EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"a send_pending", "a recv", "a on_data one", "a send_pending", "a recv",
                                                       "a on_data two", "a send_pending", "a recv"}));
    dispatcher->remove_socket(&a);
}

TEST_F(DispatcherTest, ConnectingSocketsServedAtOnceConnectThenTransfer) {
    FakeSocket& a = Make("a");
    a.state = SocketState::Connecting;
    a.needs.served_at_once = true;
    // The first connect returns false, which must lead neither to a callback nor to a transfer.
    a.connects_to_fail = 1;
    a.incoming = {"hello"};
    dispatcher->add_socket(&a, Journaled(a));
    EXPECT_FALSE(dispatcher->step());
    EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"a connect"}));
    // The flag is off and there is no descriptor, yet the next pass must still serve the socket
    // whose connect returned false.
    a.needs.served_at_once = false;
    EXPECT_TRUE(dispatcher->step());
    EXPECT_EQ(TakeJournal(),
              (std::vector<std::string>{"a connect", "a on_connect", "a send_pending", "a recv", "a on_data hello"}));
    dispatcher->remove_socket(&a);
}

TEST_F(DispatcherTest, RuntimeErrorsGoToTheSocketsErrorCallback) {
    struct Case {
        SocketState state;
        // A pointer to member picks which of the fake's three error texts the case sets.
        std::string FakeSocket::*error;
        std::vector<std::string> journal;
    };
    for (const Case& c : {
             Case{SocketState::Connecting, &FakeSocket::connect_error, {"a connect", "a on_error boom"}},
             Case{SocketState::Connected, &FakeSocket::send_error, {"a send_pending", "a on_error boom"}},
             Case{SocketState::Connected, &FakeSocket::recv_error, {"a send_pending", "a recv", "a on_error boom"}},
         }) {
        FakeSocket& a = Make("a");
        a.state = c.state;
        a.needs.served_at_once = true;
        // Input is waiting in each case, so an on_data entry would show that service went on after
        // the error.
        a.incoming = {"never delivered"};
        a.*c.error = "boom";
        // The error callback removes the very socket being served; the pass has to cope with that
        // and returns false because nothing was delivered.
        dispatcher->add_socket(&a, Journaled(a, [&] { dispatcher->remove_socket(&a); }));
        EXPECT_FALSE(dispatcher->step());
        EXPECT_EQ(TakeJournal(), c.journal);
        EXPECT_FALSE(dispatcher->has_socket(&a));
        sockets.clear();
    }
}

TEST_F(DispatcherTest, ADisconnectedSocketGetsNoCallsAndLeavesTheList) {
    EventFd fd;
    FakeSocket& a = Make("a");
    a.state = SocketState::Disconnected;
    a.Wants(fd.d(), kPollRead);
    a.needs.served_at_once = false;
    a.incoming = {"x"};
    dispatcher->add_socket(&a, Journaled(a));
    fd.Wake();
    // The descriptor is ready and input is queued, so it is the Disconnected state alone that
    // keeps the socket from being served.
    EXPECT_FALSE(dispatcher->step());
    EXPECT_TRUE(TakeJournal().empty());
    dispatcher->remove_socket(&a);
}

TEST_F(DispatcherTest, TheDataCallbackMayKeepTheBuffer) {
    FakeSocket& a = Make("a");
    a.needs.served_at_once = true;
    a.incoming = {"kept"};
    std::unique_ptr<NetBuffer> kept;
    // The callback gets the pointer by reference and may move it out, so after the call the
    // dispatcher can find it null.
    dispatcher->add_socket(&a, {[] {}, [&](std::unique_ptr<NetBuffer>& b) { kept = std::move(b); }, [](const std::string&) {}});
    EXPECT_TRUE(dispatcher->step());
    ASSERT_TRUE(kept);
    EXPECT_EQ(std::string(kept->data.begin(), kept->data.end()), "kept");
    dispatcher->remove_socket(&a);
}

TEST_F(DispatcherTest, AnExceptionFromACallbackLeavesThePassAndTheSocketIsServedNextTime) {
    FakeSocket& a = Make("a");
    FakeSocket& b = Make("b");
    a.needs.served_at_once = b.needs.served_at_once = true;
    a.incoming = {"1", "2"};
    bool throw_once = true;
    dispatcher->add_socket(&a, Journaled(a, [&] {
                               // The exchange clears the flag before the throw, so only the first
                               // delivery fails.
                               if (std::exchange(throw_once, false)) throw std::logic_error("callback failed");
                           }));
    dispatcher->add_socket(&b, Journaled(b));
    EXPECT_THROW(dispatcher->step(), std::logic_error);
    // The pass ends at the throw: the second socket was due as well but got no call.
    EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"a send_pending", "a recv", "a on_data 1"}));
    // This pass would be refused as nested if the exception had left the dispatcher marked as
    // running. It goes on with "2", since "1" was already taken from the queue.
    EXPECT_TRUE(dispatcher->step());
    EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"a send_pending", "a recv", "a on_data 2", "b send_pending", "b recv"}));
    dispatcher->remove_socket(&a);
    dispatcher->remove_socket(&b);
}

TEST_F(DispatcherTest, APassInsideAPassIsRefused) {
    FakeSocket& a = Make("a");
    a.needs.served_at_once = true;
    a.incoming = {"x"};
    std::string nested;
    // The nested call's exception is caught inside the callback, so the outer pass finishes
    // normally and still reports the delivery.
    dispatcher->add_socket(&a, {[] {}, [&](auto&) { nested = LogicError([&] { dispatcher->step(); }); }, [](auto&) {}});
    EXPECT_TRUE(dispatcher->step());
    EXPECT_EQ(nested, "tw::net::SocketDispatcher::step() called inside a pass");
    dispatcher->remove_socket(&a);
}

TEST_F(DispatcherTest, ServersAcceptOncePerPassAndMayRemoveEachOther) {
    struct FakeServer final : Server {
        int waiting = 0;
        std::string error;
        std::unique_ptr<Socket> accept() override {
            if (!error.empty()) throw std::runtime_error(error);
            if (waiting == 0) return nullptr;
            --waiting;
            // The accepted socket refers to this server's journal, so it must not outlive the
            // server.
            return std::make_unique<FakeSocket>("accepted", journal);
        }
        Address get_address() const override { return {}; }
        std::vector<std::string> journal;
    };
    // Kept in an array so the map's order (by address) is the array's.
    FakeServer servers[3];
    // Two waiting connections but one accept per pass: the second is taken in the second pass, and
    // the third pass finds nothing and returns false.
    servers[0].waiting = 2;
    // This server would report its error if it were asked; the first server's callback removes it
    // before its turn.
    servers[1].error = "accept failed";
    servers[2].waiting = 1;
    std::vector<std::string> seen;
    bool removed = false;
    for (int i = 0; i < 3; ++i)
        dispatcher->add_server(
            &servers[i],
            [&, i](std::unique_ptr<Socket>&& s) {
                seen.push_back(std::to_string(i) + " accepted");
                // The exchange limits the removal to the first accept, because removing the same
                // server again would be refused as unknown.
                if (i == 0 && !std::exchange(removed, true)) dispatcher->remove_server(&servers[1]);  // the next one
                // One callback takes the accepted socket over and the other leaves it where it is;
                // the pass must work with both.
                if (i == 2) std::unique_ptr<Socket> taken = std::move(s);
            },
            [&, i](const std::string& text) { seen.push_back(std::to_string(i) + " " + text); });
    EXPECT_TRUE(dispatcher->step());
    EXPECT_EQ(seen, (std::vector<std::string>{"0 accepted", "2 accepted"}));
    seen.clear();
    EXPECT_TRUE(dispatcher->step());
    EXPECT_EQ(seen, (std::vector<std::string>{"0 accepted"}));
    EXPECT_FALSE(dispatcher->step());
    dispatcher->remove_server(&servers[0]);
    dispatcher->remove_server(&servers[2]);
}

class SmallPollDispatcherTest : public DispatcherTest {
protected:
    // Room for one descriptor per kind of event, so one read watch and one write watch fit
    // together but a second read watch does not.
    SmallPollDispatcherTest() : DispatcherTest(1) {}
};

TEST_F(SmallPollDispatcherTest, APollErrorWhileRegisteringIsUndoneAndPassedOn) {
    EventFd x, y, z;
    FakeSocket& a = Make("a");
    a.Wants(x.d(), kPollRead);
    // Takes the only read place.
    dispatcher->add_socket(&a, Journaled(a));

    // Its write watch goes in, its read watch finds the kind full: neither stays.
    FakeSocket& b = Make("b");
    b.Wants(y.d(), kPollWrite);
    b.Wants(z.d(), kPollRead);
    // If any trace of the refused registration remained, this flag would make the socket due in
    // the pass below.
    b.needs.served_at_once = true;
    try {
        dispatcher->add_socket(&b, Journaled(b));
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unable to add requested file descriptor to tw::net::SocketPoll (readfds is full)");
    }
    EXPECT_FALSE(dispatcher->has_socket(&b));
    EXPECT_EQ(poll->get_fd_events(y.d()), 0u);
    EXPECT_EQ(poll->get_fd_events(z.d()), 0u);
    EXPECT_FALSE(dispatcher->step());
    EXPECT_TRUE(TakeJournal().empty());

    // A registered socket whose new needs do not fit keeps its old watches.
    a.Wants(y.d(), kPollWrite);
    a.Wants(z.d(), kPollRead);
    // The new needs are read on x, write on y and read on z. The read on z does not fit, so the
    // write on y must be taken back as well.
    EXPECT_THROW(dispatcher->signal_socket(&a), std::runtime_error);
    EXPECT_EQ(poll->get_fd_events(x.d()), kPollRead);
    EXPECT_EQ(poll->get_fd_events(y.d()), 0u);
    x.Wake();
    a.incoming = {"still served"};
    // Brings the needs back in line with the watch that was kept before the socket is served
    // again.
    a.needs = {};
    a.Wants(x.d(), kPollRead);
    EXPECT_TRUE(dispatcher->step());
    EXPECT_EQ(TakeJournal().back(), "a on_data still served");

    // Once there is room the refused socket registers.
    dispatcher->remove_socket(&a);
    // Removing the first socket freed the read place, so the same needs that failed before now
    // fit.
    dispatcher->add_socket(&b, Journaled(b));
    EXPECT_EQ(poll->get_fd_events(z.d()), kPollRead);
    dispatcher->remove_socket(&b);
}

TEST_F(DispatcherTest, AnEventSocketSignalledOnAnotherThreadMakesItsOwnerDue) {
    auto event = create_event_socket();
    FakeSocket& a = Make("a");
    // The owner takes over the event socket's poll set, so signalling the event makes the owner
    // due although the event socket itself is never registered.
    a.needs = event->get_poll_set();
    a.state = SocketState::Connecting;
    dispatcher->add_socket(&a, Journaled(a));
    EXPECT_FALSE(dispatcher->step());
    // Joining at once means the signal is given before the next pass, so the test does not depend
    // on timing.
    std::thread([&] { event->signal(); }).join();
    // The socket connects in this pass but receives nothing, and connecting alone does not make
    // step() return true.
    EXPECT_FALSE(dispatcher->step());
    event->reset();
    EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"a connect", "a on_connect", "a send_pending", "a recv"}));
    dispatcher->remove_socket(&a);
}

}  // namespace tw::net::dispatcher_test
