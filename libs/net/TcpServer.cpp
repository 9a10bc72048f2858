// The TCP listener: a non-blocking, dual-stack socket whose connections come out as connected
// TCP sockets.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "net/SockAddr.h"
#include "net/Socket.h"
#include "netsys/WinSock.h"

namespace tw::net {

namespace {

constexpr int kListenBacklog = 64;


class TCPServer_Posix final : public TCPServer {
public:
    explicit TCPServer_Posix(const Address& address) {
        // IPv4 texts are mapped, and 0.0.0.0 becomes the IPv6 any address, so one socket serves
        // both families.
        SockAddr local = sockaddr_from_address(address, true);
        listen_socket_ = socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (listen_socket_ < 0 && errno == EAFNOSUPPORT) {
            // A system without IPv6 can still listen on an IPv4 address.
            local = sockaddr_from_address(address, false);
            if (local.storage.ss_family == AF_INET)
                listen_socket_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            else
                errno = EAFNOSUPPORT;
        }
        if (listen_socket_ < 0) throw std::runtime_error("Unable to create TCP socket (error code " + std::to_string(errno) + ")");
        int zero = 0;
        int one = 1;
        if (local.storage.ss_family == AF_INET6)
            setsockopt(listen_socket_, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
        // A restarted game may listen again at once while its old connections linger; a port
        // that another socket listens on stays refused.
        setsockopt(listen_socket_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_storage bound{};
        socklen_t boundLength = sizeof bound;
        if (bind(listen_socket_, local.get(), static_cast<socklen_t>(local.length)) != 0 ||
            listen(listen_socket_, kListenBacklog) != 0 ||
            getsockname(listen_socket_, reinterpret_cast<sockaddr*>(&bound), &boundLength) != 0) {
            int error = errno;
            close(listen_socket_);
            throw std::runtime_error("Unable to set up TCP server on port " + std::to_string(address.port) +
                                     " (error code " + std::to_string(error) + ")");
        }
        local_address_ = address_from_sockaddr(reinterpret_cast<const sockaddr*>(&bound));
    }

    ~TCPServer_Posix() override { close(listen_socket_); }

    std::unique_ptr<Socket> accept() override {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        int fd = accept4(listen_socket_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // A connection reset before it was taken leaves nothing to accept.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) return nullptr;
            throw std::runtime_error("Unable to accept TCP connection (error code " + std::to_string(errno) + ")");
        }
        try {
            return create_accepted_tcp_socket(fd, address_from_sockaddr(reinterpret_cast<const sockaddr*>(&peer)));
        } catch (const std::exception& e) {
            close(fd);
            throw std::runtime_error(std::string("Unable to accept TCP connection (") + e.what() + ")");
        }
    }

    Address get_address() const override { return local_address_; }

private:
    WinSockUser user_;
    int listen_socket_ = -1;
    Address local_address_;
};

}  // namespace

std::unique_ptr<TCPServer> create_tcp_server(const Address& address) {
    return std::make_unique<TCPServer_Posix>(address);
}

}  // namespace tw::net
