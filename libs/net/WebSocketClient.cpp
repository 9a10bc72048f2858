#include "net/WebSocketClient.h"

#include <stdexcept>

namespace tw::net {

std::unique_ptr<WebSocket> create_websocket_client(const Address& address, HeaderList extra_headers) {
    if (address.scheme != 1 && address.scheme != 2)
        throw std::invalid_argument("create_websocket_client() needs a ws or wss address");
    // The TCP client connects to the host and port alone; the transport takes the whole address
    // for its Host header, its request path and its failure texts.
    std::unique_ptr<TCPSocket> tcp = create_tcp_client(Address(address.host, address.port));
    std::unique_ptr<Socket> stream;
    if (address.scheme == 2)
        stream = create_tls_client(std::move(tcp), address.host);
    else
        stream = std::move(tcp);
    return std::make_unique<WebSocket_Transport>(std::move(stream), address, std::move(extra_headers));
}

}  // namespace tw::net
