// A raw WebSocket server on the port given on the command line; says so once it listens.
function echo_create() {
  this.server = network_create_server_raw(network_socket_ws, Number(parameter_string(1)), 8);
  show_debug_message(`listening ${this.server}`);
}
