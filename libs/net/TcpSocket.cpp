// Non-blocking TCP over POSIX sockets: accepted connections and the listener.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "base/Log.h"
#include "net/SockAddr.h"
#include "net/Socket.h"

namespace tw::net {

namespace {

constexpr size_t kReadChunk = 8192;
constexpr size_t kMinSpareRead = 1024;
constexpr int kListenBacklog = 64;

std::string Code(int error) { return std::to_string(error); }

void SetNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

class TCPSocket_Posix final : public TCPSocket {
public:
    TCPSocket_Posix(int fd, Address peer) : fd_(fd), address_(std::move(peer)) {
        int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        SetNonBlocking(fd_);
    }

    ~TCPSocket_Posix() override {
        if (close(fd_) != 0) log::Write(log::kError, "Unable to close TCP socket (error code {})\n", errno);
    }

    bool connect() override {
        if (stage_ == Stage::Closed)
            throw std::logic_error("Invalid call to tw::net::TCPSocket::connect() on disconnected socket");
        return true;
    }

    std::unique_ptr<NetBuffer> recv(size_t n) override {
        ReadOrFail(n);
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
        ReadOrFail(n == 0 ? 1 : n);
        return input_.size() >= n && input_.size() > 0 ? &input_ : nullptr;
    }

    NetBuffer* peek() override { return peek(1); }

    bool sendto(std::unique_ptr<NetBuffer>, const Address&) override {
        throw std::logic_error("Invalid call to TWTCPSocket::sendto() - this isn't a UDP socket");
    }

    PollSet get_poll_set() const override {
        PollSet set;
        if (stage_ == Stage::Connected) set.add(static_cast<Descriptor>(fd_), kPollRead | (output_.size() ? kPollWrite : 0));
        return set;
    }

    Address get_local_address() const override { throw std::runtime_error("not yet"); }
    void set_linger(bool) override {}

    bool send(std::unique_ptr<NetBuffer> buffer) override {
        output_.append(std::move(buffer));
        return send_pending();
    }

    bool send_pending() override {
        if (output_.size() == 0) return true;
        ssize_t sent = ::send(fd_, output_.bytes(), output_.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return false;
            throw std::runtime_error("Error sending data to " + address_.host + " (error code " + Code(errno) + ")");
        }
        output_.discard_front(static_cast<size_t>(sent));
        return output_.size() == 0;
    }

    SocketState get_state() const override {
        return stage_ == Stage::Connected ? SocketState::Connected : SocketState::Disconnected;
    }

    Address get_address() const override { return address_; }

private:
    enum class Stage { Connected, Closed };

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
            throw std::runtime_error("Connection to " + address_.host + " closed (error code" + Code(error) + ")");
        }
        if (got == 0) {
            input_.data.resize(size);
            stage_ = Stage::Closed;
            throw std::runtime_error("Connection to " + address_.host + " closed by remote host");
        }
        input_.data.resize(size + static_cast<size_t>(got));
    }

    int fd_;
    Address address_;
    Stage stage_ = Stage::Connected;
    std::exception_ptr failure_;
    NetBuffer input_;
    NetBuffer output_;
};

class TCPServer_Posix final : public TCPServer {
public:
    explicit TCPServer_Posix(const Address& address) {
        // IPv4 stays IPv4, so a host without IPv6 can listen too.
        SockAddr local = sockaddr_from_address(address, false);
        fd_ = socket(local.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) throw std::runtime_error("Unable to create TCP socket (error code " + Code(errno) + ")");
        int one = 1;
        // A restarted game may listen again at once, while the old connections linger.
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        SetNonBlocking(fd_);
        sockaddr_storage bound;
        socklen_t boundLength = sizeof bound;
        if (bind(fd_, local.get(), static_cast<socklen_t>(local.length)) != 0 || listen(fd_, kListenBacklog) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &boundLength) != 0) {
            int error = errno;
            close(fd_);
            throw std::runtime_error("Unable to set up TCP server on port " + std::to_string(address.port) +
                                     " (error code " + Code(error) + ")");
        }
        localAddress_ = address_from_sockaddr(reinterpret_cast<const sockaddr*>(&bound));
    }

    ~TCPServer_Posix() override { close(fd_); }

    std::unique_ptr<Socket> accept() override {
        sockaddr_storage peer;
        socklen_t length = sizeof peer;
        int fd = accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // A connection reset before it was taken leaves nothing to accept.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) return nullptr;
            throw std::runtime_error("Unable to accept TCP connection (error code " + Code(errno) + ")");
        }
        try {
            return std::make_unique<TCPSocket_Posix>(fd, address_from_sockaddr(reinterpret_cast<const sockaddr*>(&peer)));
        } catch (const std::exception& e) {
            close(fd);
            throw std::runtime_error(std::string("Unable to accept TCP connection (") + e.what() + ")");
        }
    }

    Address get_address() const override { return localAddress_; }

private:
    int fd_ = -1;
    Address localAddress_;
};

}  // namespace

// Placeholder until the client lands.
std::unique_ptr<TCPSocket> create_tcp_client(const Address&) { throw std::logic_error("not built yet"); }

std::unique_ptr<TCPSocket> create_accepted_tcp_socket(int fd, const Address& peer) {
    return std::make_unique<TCPSocket_Posix>(fd, peer);
}

std::unique_ptr<TCPServer> create_tcp_server(const Address& address) {
    return std::make_unique<TCPServer_Posix>(address);
}

}  // namespace tw::net
