function visitor_create() {
  const setup = { run() { alarm_set(1, 5); } };
  setup.run();
  show_debug_message(`visitor create: alarm 1 = ${alarm_get(1)}`);
}
