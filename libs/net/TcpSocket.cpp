// Non-blocking TCP connections over POSIX sockets: clients that resolve their host without
// blocking and then connect (dual-stack), and connections the listener accepted.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include "base/Log.h"
#include "net/HostnameResolver.h"
#include "net/SockAddr.h"
#include "net/Socket.h"
#include "net/SocketPoll.h"
#include "netsys/WinSock.h"

namespace tw::net {

namespace {

constexpr size_t kReadChunk = 8192;
constexpr size_t kMinSpareRead = 1024;


void SetNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

class TCPSocket_Posix final : public TCPSocket {
public:
    // A client: nothing happens until the first connect.
    explicit TCPSocket_Posix(const Address& address) : address_(address), stage_(Stage::New) {
        fd_ = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) throw std::runtime_error("Unable to create TCP socket (error code " + std::to_string(errno) + ")");
        int zero = 0;
        setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
        Prepare();
    }

    // An accepted connection: connected from the start.
    TCPSocket_Posix(int fd, Address peer) : address_(std::move(peer)), fd_(fd), stage_(Stage::Connected) { Prepare(); }

    ~TCPSocket_Posix() override {
        // The lookup may still call back from the resolver's thread: end it before the wake-up goes.
        resolver_.reset();
        if (close(fd_) != 0) {
            int error = errno;
            log::Write(log::kError, "Unable to close TCP socket (error code {})\n", error);
        }
    }

    bool connect() override {
        if (stage_ == Stage::Closed)
            throw std::logic_error("Invalid call to tw::net::TCPSocket::connect() on disconnected socket");
        if (stage_ == Stage::New) StartLookup();
        if (stage_ == Stage::Resolving && !StartConnect()) return false;
        if (stage_ == Stage::Pending) return ConnectFinished();
        return true;
    }

    // A sized call reads only when the input cannot answer it, so a peer that floods small
    // packets waits in the system's buffers instead of piling up in ours.
    std::unique_ptr<NetBuffer> recv(size_t n) override {
        if (input_.size() < n) ReadOrFail(n);
        if (input_.size() < n) return nullptr;
        return input_.split_front(n);
    }

    std::unique_ptr<NetBuffer> recv() override {
        ReadOrFail(1);
        if (input_.size() == 0) return nullptr;
        auto taken = std::make_unique<NetBuffer>();
        taken->data.swap(input_.data);
        return taken;
    }

    NetBuffer* peek(size_t n) override {
        if (input_.size() < n) ReadOrFail(n);
        return input_.size() >= n ? &input_ : nullptr;
    }

    NetBuffer* peek() override {
        ReadOrFail(1);
        return input_.size() > 0 ? &input_ : nullptr;
    }

    bool send(std::unique_ptr<NetBuffer> buffer) override {
        if (buffer) output_.append(std::move(buffer));
        return send_pending();
    }

    bool sendto(std::unique_ptr<NetBuffer>, const Address&) override {
        throw std::logic_error("Invalid call to TWTCPSocket::sendto() - this isn't a UDP socket");
    }

    bool send_pending() override {
        size_t queued = output_.size() - sent_;
        if (queued == 0) return true;
        // Output queued while the connection is being made waits for it.
        if (stage_ != Stage::Connected && stage_ != Stage::Closed) return false;
        ssize_t sent = ::send(fd_, output_.bytes() + sent_, queued, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return false;
            throw std::runtime_error("Error sending data to " + address_.host + " (error code " + std::to_string(errno) + ")");
        }
        sent_ += static_cast<size_t>(sent);
        if (sent_ == output_.size()) {
            output_.data.clear();
            sent_ = 0;
            return true;
        }
        // Move the rest to the front only once the sent part outweighs it, so a large output
        // that leaves in small pieces is not moved again after every piece.
        if (sent_ >= output_.size() - sent_) {
            output_.discard_front(sent_);
            sent_ = 0;
        }
        return false;
    }

    PollSet get_poll_set() const override {
        PollSet set;
        switch (stage_) {
            case Stage::New:
                set.served_at_once = true;
                break;
            case Stage::Resolving:
                if (wake_) set = wake_->get_poll_set();
                break;
            case Stage::Pending:
                set.add(static_cast<Descriptor>(fd_), kPollWrite | kPollExcept);
                break;
            case Stage::Connected:
                set.add(static_cast<Descriptor>(fd_), kPollRead | (output_.size() > sent_ ? kPollWrite : 0));
                break;
            case Stage::Closed:
                break;
        }
        return set;
    }

    SocketState get_state() const override {
        if (stage_ == Stage::Connected) return SocketState::Connected;
        if (stage_ == Stage::Closed) return SocketState::Disconnected;
        return SocketState::Connecting;
    }

    Address get_address() const override { return address_; }

    Address get_local_address() const override {
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        if (getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0)
            throw std::runtime_error("Unable to determine local TCP socket address (error code " + std::to_string(errno) + ")");
        return address_from_sockaddr(reinterpret_cast<const sockaddr*>(&local));
    }

    void set_linger(bool on) override {
        linger value{on ? 1 : 0, 0};
        if (setsockopt(fd_, SOL_SOCKET, SO_LINGER, &value, sizeof value) != 0)
            throw std::runtime_error("Unable to set SO_LINGER option on TCP socket (error code " + std::to_string(errno) + ")");
    }

private:
    enum class Stage { New = 0, Resolving = 1, Pending = 2, Connected = 3, Closed = 4 };

    void Prepare() {
        int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        SetNonBlocking(fd_);
    }

    void StartLookup() {
        wake_ = create_event_socket();
        EventSocket* wake = wake_.get();
        resolver_ = create_resolver(address_.host, [wake](HostnameResolver*) {
            // Runs on the resolver's thread, where an exception would end the process; a wake-up
            // that cannot be sent leaves the socket to its owner's time-outs.
            try {
                wake->signal();
            } catch (const std::exception& e) {
                log::Write(log::kError, "{}\n", e.what());
            }
        });
        stage_ = Stage::Resolving;
    }

    // Connects once the lookup has ended; false while it runs.
    bool StartConnect() {
        if (!resolver_->is_complete()) return false;
        if (!resolver_->succeeded())
            throw std::runtime_error("Connection to " + address_.host + " failed (" + resolver_->get_error() + ")");
        IPv6Address target = resolver_->result_ipv6_mapped();
        sockaddr_in6 remote{};
        remote.sin6_family = AF_INET6;
        remote.sin6_port = htons(address_.port);
        std::memcpy(&remote.sin6_addr, target.bytes.data(), 16);
        remote.sin6_scope_id = target.scope_id;
        resolver_.reset();
        wake_.reset();
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0) {
            stage_ = Stage::Connected;
            return true;
        }
        int error = errno;
        if (error != EINPROGRESS && error != EAGAIN && error != EINTR) {
            stage_ = Stage::Closed;
            throw std::runtime_error("Connection to " + address_.host + " failed A (error code " + std::to_string(error) + ")");
        }
        stage_ = Stage::Pending;
        return true;
    }

    // A pending connect has ended once the socket is writable or failed; both show as writable
    // here, so the socket's own error tells them apart.
    bool ConnectFinished() {
        pollfd wait{fd_, POLLOUT, 0};
        if (poll(&wait, 1, 0) != 1 || (wait.revents & (POLLOUT | POLLERR | POLLHUP)) == 0) return false;
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
            stage_ = Stage::Closed;
            throw std::runtime_error("Connection to " + address_.host + " failed (unknown error)");
        }
        if (error != 0) {
            stage_ = Stage::Closed;
            throw std::runtime_error("Connection to " + address_.host + " failed B (error code " + std::to_string(error) + ")");
        }
        stage_ = Stage::Connected;
        return true;
    }

    // Reads once; a failure is raised only when the buffered input cannot answer a call that
    // needs `wanted` bytes, so bytes that arrived before a close are still delivered.
    void ReadOrFail(size_t wanted) {
        if (stage_ == Stage::Connected) {
            try {
                ReadStep();
            } catch (const std::runtime_error&) {
                failure_ = std::current_exception();
            }
        }
        if (failure_ && input_.size() < wanted) std::rethrow_exception(failure_);
    }

    void ReadStep() {
        size_t size = input_.size();
        size_t spare = input_.data.capacity() - size;
        size_t length = (spare >= kMinSpareRead && spare <= kReadChunk) ? spare : kReadChunk;
        input_.data.resize(size + length);
        ssize_t got = ::recv(fd_, input_.bytes() + size, length, 0);
        if (got < 0) {
            int error = errno;
            input_.data.resize(size);
            if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) return;
            stage_ = Stage::Closed;
            throw std::runtime_error("Connection to " + address_.host + " closed (error code" + std::to_string(error) + ")");
        }
        if (got == 0) {
            input_.data.resize(size);
            stage_ = Stage::Closed;
            throw std::runtime_error("Connection to " + address_.host + " closed by remote host");
        }
        input_.data.resize(size + static_cast<size_t>(got));
    }

    WinSockUser user_;  // first made, last gone
    Address address_;
    std::unique_ptr<EventSocket> wake_;              // while resolving
    std::unique_ptr<HostnameResolver> resolver_;     // while resolving; gone before wake_
    int fd_ = -1;
    Stage stage_;
    std::exception_ptr failure_;
    NetBuffer input_;
    NetBuffer output_;
    size_t sent_ = 0;  // bytes at the front of output_ that have left already
};

}  // namespace

std::unique_ptr<TCPSocket> create_tcp_client(const Address& address) {
    return std::make_unique<TCPSocket_Posix>(address);
}

std::unique_ptr<TCPSocket> create_accepted_tcp_socket(int fd, const Address& peer) {
    return std::make_unique<TCPSocket_Posix>(fd, peer);
}

}  // namespace tw::net
