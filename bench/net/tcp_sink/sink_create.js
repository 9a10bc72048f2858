// A raw TCP server on the port given first on the command line, counting what arrives; the
// second argument is the byte count of one round.
function sink_create() {
  this.expected = Number(parameter_string(2));
  this.total = 0;
  this.server = network_create_server_raw(network_socket_tcp, Number(parameter_string(1)), 8);
  show_debug_message(`listening ${this.server}`);
}
