// The chat game. Its ports come on the command line: the lobby's (framed TCP), the room's (raw
// WebSocket), its UDP socket's, and the UDP port of the test's peer. The lobby has one seat; the
// room echoes what it hears. The game's own players join, talk and leave one after another, then
// the peer is called over UDP and talks to the room from outside. chat_async prints every
// networking event and moves the game on; ports show as names, so the transcript never changes.
function chat_create() {
  this.started = get_timer();
  this.tcpPort = Number(parameter_string(1));
  this.wsPort = Number(parameter_string(2));
  this.udpPort = Number(parameter_string(3));
  this.peerPort = Number(parameter_string(4));
  globalThis.chat_port_names = {
    [this.tcpPort]: "<lobby>",
    [this.wsPort]: "<room>",
    [this.udpPort]: "<udp>",
    [this.peerPort]: "<peer>",
  };
  this.seats = {};
  this.step = "lobby";
  this.lobby = network_create_server(network_socket_tcp, this.tcpPort, 1);
  this.udp = network_create_socket_ext(network_socket_udp, this.udpPort);
  this.chatRoom = network_create_server_raw(network_socket_ws, this.wsPort, 4);
  show_debug_message(`lobby ${this.lobby}, udp ${this.udp}, room ${this.chatRoom}`);
  // Types the game does not know of.
  show_debug_message(`a wss server: ${network_create_server(network_socket_wss, 0, 1)}`);
  show_debug_message(`a bluetooth socket: ${network_create_socket(network_socket_bluetooth)}`);

  this.alice = network_create_socket(network_socket_tcp);
  show_debug_message(`alice is ${this.alice}, connects: ${network_connect_async(this.alice, "127.0.0.1", this.tcpPort)}`);
}
