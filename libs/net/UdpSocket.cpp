// UDP over a non-blocking, dual-stack POSIX socket: datagrams received whole, datagrams sent once
// their destination's lookup has ended, the broadcast host, and the IPv6 multicast groups.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <list>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/Log.h"
#include "net/HostnameResolver.h"
#include "net/Multicast.h"
#include "net/SockAddr.h"
#include "net/Socket.h"
#include "net/SocketPoll.h"
#include "netsys/WinSock.h"

namespace tw::net {

namespace {

// Above the 65535 that UDP's 16-bit length field can state, so recvfrom does not cut an ordinary
// datagram short.
constexpr size_t kDatagramCapacity = 65536;
constexpr const char* kIPv4Broadcast = "255.255.255.255";


// Address bytes first (as two big-endian halves, the same as bytewise), then the scope.
bool GroupBefore(const IPv6Address& a, const IPv6Address& b) {
    if (a.bytes != b.bytes) return a.bytes < b.bytes;
    // The same group on two interfaces counts as two entries: ff02::1 with scope 2 sorts before
    // ff02::1 with scope 3, and each is joined on its own.
    return a.scope_id < b.scope_id;
}

// Outgoing datagrams wait in send_queue_ until their lookup ends. The lookup then signals wake_,
// which ends the poll, and send_pending() hands them to the system. Incoming ones are read on
// demand by the recv and peek calls, one at a time. Only the lookup callback is written for
// another thread, and it touches nothing here but the wake-up.
class UDPSocket_Posix final : public UDPSocket {
public:
    explicit UDPSocket_Posix(const Address& local) : wake_(create_event_socket()) {
        // Conversion and allocation come before the descriptor exists: a constructor that throws
        // never reaches the destructor, so nothing would close fd_.
        SockAddr bindAddress = sockaddr_from_address(local, true);
        receive_ = NetBuffer::create(kDatagramCapacity);
        fd_ = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) throw std::runtime_error("Unable to create UDP socket (error code " + std::to_string(errno) + ")");
        int zero = 0;
        int one = 1;
        // Turned off before bind, since the choice can't be changed afterwards. IPv4 peers then
        // use this one socket under mapped addresses such as ::ffff:192.0.2.1.
        setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
        // Without it the system refuses datagrams to a broadcast address.
        setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
        // Every read here is a try: ReadStep() counts on EAGAIN when nothing has arrived, where a
        // blocking socket would stall the caller.
        int flags = fcntl(fd_, F_GETFL, 0);
        if (flags >= 0) fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
        sockaddr_storage bound{};
        socklen_t boundLength = sizeof bound;
        if (bind(fd_, bindAddress.get(), static_cast<socklen_t>(bindAddress.length)) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &boundLength) != 0) {
            // Saved first, because close() may overwrite errno.
            int error = errno;
            close(fd_);
            throw std::runtime_error("Unable to set up UDP socket on port " + std::to_string(local.port) +
                                     " (error code " + std::to_string(error) + ")");
        }
        // Taken from the system rather than from `local`: a request for port 0 is reported with
        // the port that was really assigned.
        local_address_ = address_from_sockaddr(reinterpret_cast<const sockaddr*>(&bound));
    }

    ~UDPSocket_Posix() override {
        close(fd_);
        // The groups are left with the socket; the lookups end before the wake-up they signal.
        enumerator_.reset();
        send_queue_.clear();
    }

    bool connect() override { throw std::logic_error("Invalid call to tw::net::UDPSocket::connect()"); }

    // The size must match exactly. On a mismatch the datagram is still at the front, so recv()
    // without a size can take it afterwards.
    std::unique_ptr<NetBuffer> recv(size_t n) override {
        ReadStep();
        if (received_.empty()) return nullptr;
        if (received_.front()->size() != n)
            throw std::runtime_error("Packet size mismatch in tw::net::UDPSocket::recv(size_t)");
        return Take();
    }

    // Null means that nothing waits; a datagram without payload comes back as an empty buffer.
    std::unique_ptr<NetBuffer> recv() override {
        ReadStep();
        if (received_.empty()) return nullptr;
        return Take();
    }

    // Here n is a minimum, unlike in recv(n): with 100 bytes waiting, peek(12) succeeds and
    // recv(12) throws. The buffer stays owned by the socket and is gone once a recv has taken it.
    NetBuffer* peek(size_t n) override {
        ReadStep();
        if (received_.empty()) return nullptr;
        if (received_.front()->size() < n)
            throw std::runtime_error("Packet size mismatch in tw::net::UDPSocket::peek(size_t)");
        return received_.front().get();
    }

    NetBuffer* peek() override {
        ReadStep();
        return received_.empty() ? nullptr : received_.front().get();
    }

    bool send(std::unique_ptr<NetBuffer>) override { throw std::logic_error("Invalid call to tw::net::UDPSocket::send()"); }

    // True means the whole queue is empty, not just that this datagram left; an older entry still
    // being looked up makes it false.
    bool sendto(std::unique_ptr<NetBuffer> buffer, const Address& destination) override {
        if (!buffer) buffer = std::make_unique<NetBuffer>();
        if (destination.host == kBroadcastHost) {
            if (multicast_enabled_) {
                // Each queue entry owns its bytes, so every group gets a copy and the original
                // goes to the IPv4 broadcast address: three joined groups make four entries.
                for (const IPv6Address& group : joined_) {
                    auto copy = NetBuffer::create(buffer->bytes(), buffer->size());
                    Queue(std::move(copy), Address(group.to_string(), destination.port));
                }
            }
            Queue(std::move(buffer), Address(kIPv4Broadcast, destination.port));
        } else {
            Queue(std::move(buffer), destination);
        }
        return send_pending();
    }

    bool send_pending() override {
        // Reset before the scan: a lookup that ends while the loop runs signals again and gets
        // another pass. A reset after the loop could wipe out that signal and leave its datagram
        // waiting.
        wake_->reset();
        for (auto entry = send_queue_.begin(); entry != send_queue_.end();) {
            if (!entry->lookup->is_complete()) {
                ++entry;  // later entries may leave before it
                continue;
            }
            if (!entry->lookup->succeeded()) {
                log::Write(log::kError, "Address resolution of {} failed ({})\n", entry->destination.host,
                           entry->lookup->get_error());
                // An unresolvable host costs only its own datagram; throwing would hold up the
                // entries behind it.
                entry = send_queue_.erase(entry);
                continue;
            }
            IPv6Address target = entry->lookup->result_ipv6_mapped();
            sockaddr_in6 remote{};
            remote.sin6_family = AF_INET6;
            remote.sin6_port = htons(entry->destination.port);
            std::memcpy(&remote.sin6_addr, target.bytes.data(), 16);
            remote.sin6_scope_id = target.scope_id;
            const NetBuffer& datagram = *entry->datagram;
            if (::sendto(fd_, datagram.bytes(), datagram.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&remote),
                         sizeof remote) < 0) {
                int error = errno;
                // The entry stays queued with its lookup complete, which makes get_poll_set() ask
                // for writability and so brings the retry.
                if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) return false;
                log::Write(log::kError, "Sending UDP packet to {} failed (error code {})\n", entry->destination.host, error);
            }
            // Reached after a hard send error too: the datagram is logged and dropped, not
            // retried.
            entry = send_queue_.erase(entry);
        }
        return send_queue_.empty();
    }

    PollSet get_poll_set() const override {
        PollSet set;
        set.add(static_cast<Descriptor>(fd_), kPollRead);
        // Writability is asked for only when some entry could leave now. A UDP socket is nearly
        // always writable, so asking during a lookup would make the poll return at once, over and
        // over; until then the wake-up is watched instead.
        bool ready = std::any_of(send_queue_.begin(), send_queue_.end(),
                                 [](const SendQueueEntry& entry) { return entry.lookup->is_complete(); });
        if (ready)
            set.add(static_cast<Descriptor>(fd_), kPollWrite);
        else
            set.merge(wake_->get_poll_set());
        return set;
    }

    // There is no handshake and no peer to lose, so the state is fixed from construction on.
    SocketState get_state() const override { return SocketState::Connected; }

    Address get_address() const override { return local_address_; }

    void enable_multicast(bool on) override {
        if (on == multicast_enabled_) return;
        if (on) {
            // The callback holds a bare `this`, so the enumerator must not outlive the socket's
            // other members; the destructor resets it explicitly.
            enumerator_ = create_multicast_enumerator(
                [this](const std::vector<IPv6Address>& groups) { refresh_multicast_groups(groups); });
            // Joins the groups already known instead of waiting for the first reported change.
            refresh_multicast_groups(enumerator_->get_addresses());
        } else {
            // The enumerator goes before the groups are left, so that it can't report a list that
            // joins them again.
            enumerator_.reset();
            // With an empty list each joined group counts as unlisted and is left.
            refresh_multicast_groups({});
        }
        multicast_enabled_ = on;
    }

private:
    struct SendQueueEntry {
        std::unique_ptr<NetBuffer> datagram;
        Address destination;
        std::unique_ptr<HostnameResolver> lookup;
    };

    void Queue(std::unique_ptr<NetBuffer> datagram, Address destination) {
        EventSocket* wake = wake_.get();
        // Captures the wake-up alone, not the socket, as the callback runs on the resolver's
        // thread. The host is read here, before `destination` is moved into the entry below.
        auto lookup = create_resolver(destination.host, [wake](HostnameResolver*) {
            // The resolver's thread: an exception here would end the process.
            try {
                wake->signal();
            } catch (const std::exception& e) {
                log::Write(log::kError, "{}\n", e.what());
            }
        });
        send_queue_.push_back({std::move(datagram), std::move(destination), std::move(lookup)});
    }

    // Reads one datagram when none waits.
    void ReadStep() {
        // At most one datagram is held here; the rest stay in the system's bounded buffer until
        // this one is taken.
        if (!received_.empty()) return;
        sockaddr_storage sender{};
        socklen_t senderLength = sizeof sender;
        ssize_t got = recvfrom(fd_, receive_->bytes(), receive_->size(), 0, reinterpret_cast<sockaddr*>(&sender),
                               &senderLength);
        if (got < 0) {
            int error = errno;
            // A refusal reported for an earlier datagram is no fault of this socket.
            if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNREFUSED) return;
            throw std::runtime_error("Error reading from socket (error code" + std::to_string(error) + ")");
        }
        // The full buffer is passed on without copying and a fresh one takes its place, so
        // receive_ is at full capacity for the next read.
        std::unique_ptr<NetBuffer> datagram = std::move(receive_);
        receive_ = NetBuffer::create(kDatagramCapacity);
        datagram->data.resize(static_cast<size_t>(got));
        try {
            datagram->source = address_from_sockaddr(reinterpret_cast<const sockaddr*>(&sender));
        } catch (const std::invalid_argument&) {
            // No sender to report (a family the socket cannot have): the datagram still counts.
        }
        received_.push_back(std::move(datagram));
    }

    // Callers check first that a datagram waits; front() on an empty deque is undefined.
    std::unique_ptr<NetBuffer> Take() {
        std::unique_ptr<NetBuffer> oldest = std::move(received_.front());
        received_.pop_front();
        return oldest;
    }

    // Brings the joined groups in line with `groups` (ascending); a failed join or leave is
    // tried again at the next refresh.
    void refresh_multicast_groups(const std::vector<IPv6Address>& groups) {
        // One walk over two ascending lists. With A and C joined and B, C, D listed, A is left, C
        // is kept, and the second loop joins B and D.
        auto listed = groups.begin();
        for (auto joined = joined_.begin(); joined != joined_.end();) {
            while (listed != groups.end() && GroupBefore(*listed, *joined)) ++listed;
            if ((listed == groups.end() || !(*listed == *joined)) && Membership(*joined, false)) {
                joined = joined_.erase(joined);
                continue;
            }
            ++joined;
        }
        for (const IPv6Address& group : groups) {
            // The search tells both whether the group is joined and where to insert it to keep the
            // order. A group listed twice is found the second time and skipped.
            auto place = std::lower_bound(joined_.begin(), joined_.end(), group, GroupBefore);
            if (place != joined_.end() && *place == group) continue;
            if (Membership(group, true)) joined_.insert(place, group);
        }
    }

    bool Membership(const IPv6Address& group, bool join) {
        std::string text = group.to_string();
        log::Write(log::kDetail, join ? "Joining multicast group {}\n" : "Leaving multicast group {}\n", text);
        ipv6_mreq request{};
        std::memcpy(&request.ipv6mr_multiaddr, group.bytes.data(), 16);
        // The scope doubles as the interface index; 0 lets the system choose the interface.
        request.ipv6mr_interface = group.scope_id;
        if (setsockopt(fd_, IPPROTO_IPV6, join ? IPV6_JOIN_GROUP : IPV6_LEAVE_GROUP, &request, sizeof request) != 0) {
            int error = errno;
            log::Write(log::kError,
                       join ? "Unable to join multicast group {} (error code {})\n"
                            : "Unable to leave multicast group {} (error code {})\n",
                       text, error);
            return false;
        }
        return true;
    }

    WinSockUser user_;  // first made, last gone
    Address local_address_;
    int fd_ = -1;
    std::unique_ptr<NetBuffer> receive_;
    std::deque<std::unique_ptr<NetBuffer>> received_;
    std::unique_ptr<EventSocket> wake_;
    std::list<SendQueueEntry> send_queue_;  // after wake_: its lookups end before the wake-up goes
    bool multicast_enabled_ = false;
    std::unique_ptr<MulticastAddressEnumerator> enumerator_;
    std::vector<IPv6Address> joined_;  // ascending
};

}  // namespace

// Throws std::runtime_error when the socket can't be created or bound, so a returned socket is
// already bound.
std::unique_ptr<UDPSocket> create_udp_socket(const Address& local) { return std::make_unique<UDPSocket_Posix>(local); }

}  // namespace tw::net
