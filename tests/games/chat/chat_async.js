// Every networking event is printed with all its keys: a data event's buffer as its bytes (text
// when they are all printable, else hexadecimal) and ports as names. Then the game moves on: each
// step waits for the events that the last one caused, so the order never varies.

function chat_bytes_text(bytes) {
  if (bytes.every((b) => b >= 0x20 && b < 0x7f)) return JSON.stringify(String.fromCharCode(...bytes));
  return `[${bytes.map((b) => b.toString(16).padStart(2, "0")).join(" ")}]`;
}

// Sends text or bytes through one of the send built-ins; prints what it returned.
function chat_send(label, what, send) {
  const b = buffer_create(16, buffer_grow, 1);
  if (typeof what === "string") buffer_write(b, buffer_text, what);
  else for (const v of what) buffer_write(b, buffer_u8, v);
  const result = send(b, buffer_tell(b));
  buffer_delete(b);
  show_debug_message(`${label} ${chat_bytes_text(typeof what === "string" ? [...what].map((c) => c.charCodeAt(0)) : what)}: ${result}`);
}

function chat_async() {
  const load = globalThis.async_load;
  const ev = {};
  const keys = [];
  for (let k = ds_map_find_first(load); k !== undefined; k = ds_map_find_next(load, k)) {
    keys.push(k);
    ev[k] = ds_map_find_value(load, k);
  }
  // The buffer lives as long as the event: its bytes are copied out now.
  if (ev.buffer !== undefined) {
    ev.bytes = [];
    for (let i = 0; i < ev.size; i++) ev.bytes.push(buffer_peek(ev.buffer, i, buffer_u8));
  }
  // A map walks its keys in its own order: they are printed in one fixed order.
  const order = ["type", "id", "socket", "succeeded", "buffer", "size", "message_type", "ip", "port"];
  keys.sort((a, b) => (order.indexOf(a) + 1 || 99) - (order.indexOf(b) + 1 || 99));
  const parts = keys.map((k) => {
    const v = ev[k];
    if (k === "buffer") return `${k}=${chat_bytes_text(ev.bytes)}`;
    if (k === "port") return `${k}=${globalThis.chat_port_names[v] ?? (v === 0 ? "0" : "<ephemeral>")}`;
    return `${k}=${typeof v === "string" ? JSON.stringify(v) : v}`;
  });
  show_debug_message(`event ${parts.join(" ")}`);

  const tcp = this.tcpPort;
  const packet = (socket) => (b, n) => network_send_packet(socket, b, n);
  const raw = (socket, options) => (b, n) => network_send_raw(socket, b, n, options);
  const udpTo = (port, framed) => (b, n) =>
    (framed ? network_send_udp : network_send_udp_raw)(this.udp, "127.0.0.1", port, b, n);
  const text = ev.bytes !== undefined ? String.fromCharCode(...ev.bytes) : undefined;

  // The room echoes every message to its sender: as text when it is all printable, else as binary.
  if (ev.type === network_type_data && this.seats[ev.id] === "room") {
    const printable = ev.bytes.every((b) => b >= 0x20 && b < 0x7f);
    chat_send(`room echoes to ${ev.id}`, ev.bytes, raw(ev.id, printable ? network_send_text : network_send_binary));
    return;
  }
  if (ev.type === network_type_connect) this.seats[ev.socket] = ev.id === this.chatRoom ? "room" : "lobby";
  if (ev.type === network_type_disconnect) delete this.seats[ev.socket];

  switch (this.step) {
    case "lobby":
      // Alice joins, greets, is greeted, then sends an empty packet and a short one back to back.
      if (ev.type === network_type_non_blocking_connect && ev.id === this.alice) {
        chat_send("alice sends", "hello server", packet(this.alice));
      } else if (ev.type === network_type_data && text === "hello server") {
        chat_send(`lobby answers ${ev.id}`, "hello alice", packet(ev.id));
      } else if (ev.type === network_type_data && ev.id === this.alice) {
        chat_send("alice sends", "", packet(this.alice));
        chat_send("alice sends", "bye", packet(this.alice));
      } else if (ev.type === network_type_data && text === "bye") {
        // The lobby's one seat is taken: Bob is turned away.
        this.bob = network_create_socket(network_socket_tcp);
        show_debug_message(`bob is ${this.bob}, connects: ${network_connect_async(this.bob, "127.0.0.1", tcp)}`);
      } else if (ev.type === network_type_non_blocking_connect && ev.id === this.bob) {
        network_destroy(this.bob);
        network_destroy(this.alice);
        show_debug_message("bob gives up, alice leaves");
        this.step = "carol";
      }
      break;
    case "carol":
      // Alice's seat is free again: Carol connects and waits until the handshake is done.
      if (ev.type === network_type_disconnect && this.carol === undefined) {
        this.carol = network_create_socket(network_socket_tcp);
        show_debug_message(`carol is ${this.carol}, connects and waits: ${network_connect(this.carol, "127.0.0.1", tcp)}`);
        chat_send("carol sends", "back again", packet(this.carol));
      } else if (ev.type === network_type_data && text === "back again") {
        network_destroy(this.carol);
        show_debug_message("carol leaves");
      } else if (ev.type === network_type_disconnect) {
        // The lobby closes; its ids are free again.
        network_destroy(this.lobby);
        const probe = network_create_socket(network_socket_tcp);
        show_debug_message(`the lobby closes; a new socket takes id ${probe}`);
        network_destroy(probe);
        this.step = "udp";
        chat_send("udp sends itself", "ping udp", udpTo(this.udpPort, true));
      }
      break;
    case "udp":
      // A framed datagram arrives without its header; so does a raw one that holds a whole packet.
      if (ev.type === network_type_data && text === "ping udp") {
        chat_send("udp sends itself raw", "raw bytes", udpTo(this.udpPort, false));
      } else if (ev.type === network_type_data && text === "raw bytes") {
        chat_send("udp sends itself raw", [0xde, 0xc0, 0xad, 0xde, 12, 0, 0, 0, 3, 0, 0, 0, 0x61, 0x62, 0x63],
                  udpTo(this.udpPort, false));
      } else if (ev.type === network_type_data && text === "abc") {
        this.step = "dave";
        this.dave = network_create_socket(network_socket_ws);
        show_debug_message(`dave is ${this.dave}, connects: ${network_connect_raw_async(this.dave, "ws://127.0.0.1/chat", this.wsPort)}`);
      }
      break;
    case "dave":
      // Dave talks to the room over a raw WebSocket: a text message, then a binary one.
      if (ev.type === network_type_non_blocking_connect && ev.id === this.dave) {
        chat_send("dave sends text", "hi from korvel", raw(this.dave, network_send_text));
      } else if (ev.type === network_type_data && ev.id === this.dave && ev.message_type === 2) {
        chat_send("dave sends binary", [0, 1, 2, 0xfe, 0xff], raw(this.dave, network_send_binary));
      } else if (ev.type === network_type_data && ev.id === this.dave) {
        network_destroy(this.dave);
        show_debug_message("dave leaves");
      } else if (ev.type === network_type_disconnect) {
        // The peer is called in.
        this.step = "peer";
        chat_send("udp calls the peer", "go", udpTo(this.peerPort, false));
      }
      break;
    case "peer":
      if (ev.type === network_type_data && ev.id === this.udp) {
        chat_send("udp answers the peer", "welcome", udpTo(this.peerPort, false));
      } else if (ev.type === network_type_disconnect) {
        network_destroy(this.chatRoom);
        network_destroy(this.udp);
        show_debug_message("the room closes");
        game_end();
      }
      break;
  }
}
