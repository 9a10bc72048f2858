// Starts one http_get_file per file: the client runs eight at a time and queues the rest.
function fetch_all(base, count) {
  for (let i = 0; i < count; i++) http_get_file(base + "f" + i + ".bin", "f" + i + ".bin");
}
