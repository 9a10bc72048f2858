// The downloader: the server's port comes on the command line; settings are kept in an INI file;
// text, binary and CSV files are written and read back; a bundled archive is unpacked and listed;
// then three requests run one after another, each printing its events.
function say(label, f) {
  try {
    show_debug_message(`${label}: ${f()}`);
  } catch (e) {
    show_debug_message(`${label}: ${e instanceof Error ? e.message : e}`);
  }
}

function dl_create() {
  this.frame = 0;
  this.step = 0;
  this.progress = 0;
  const port = parameter_string(parameter_count() - 1);
  this.base = `http://127.0.0.1:${port}`;
  say("arguments", () => parameter_count());

  // Settings: the port and a run counter that a second run would raise.
  ini_open("settings.ini");
  ini_write_string("server", "port", port);
  ini_write_real("stats", "runs", ini_read_real("stats", "runs", 0) + 1);
  say("volume (default)", () => ini_read_real("audio", "volume", 0.5));
  say("settings", () => JSON.stringify(ini_close()));

  // A text file in a folder of its own, then read back line by line.
  let f = file_text_open_write("notes/log.txt");
  file_text_write_string(f, "first line");
  file_text_writeln(f);
  file_text_write_real(f, 12.5);
  file_text_writeln(f);
  file_text_close(f);
  f = file_text_open_read("notes/log.txt");
  const lines = [];
  while (!file_text_eof(f)) lines.push(file_text_readln(f));
  file_text_close(f);
  say("text lines", () => JSON.stringify(lines));

  // Ten bytes written, then read back with the file's size.
  f = file_bin_open("data.bin", 1);
  for (let i = 0; i < 10; i++) file_bin_write_byte(f, i * 25);
  file_bin_close(f);
  f = file_bin_open("data.bin", 0);
  const bytes = [];
  for (let i = 0; i < file_bin_size(f); i++) bytes.push(file_bin_read_byte(f));
  file_bin_close(f);
  say("binary bytes", () => bytes.join(" "));

  // A CSV table written as text and loaded as a grid.
  f = file_text_open_write("table.csv");
  file_text_write_string(f, 'name,score\r\n"Ada, the first",12\r\nBob,"7"');
  file_text_close(f);
  say("csv", () => {
    const grid = load_csv("table.csv");
    const rows = [];
    for (let y = 0; y < ds_grid_height(grid); y++) {
      const cells = [];
      for (let x = 0; x < ds_grid_width(grid); x++) cells.push(ds_grid_get(grid, x, y));
      rows.push(cells.join("|"));
    }
    ds_grid_destroy(grid);
    return rows.join(" / ");
  });

  // The bundled archive, unpacked into the save area and listed.
  say("unzip", () => zip_unzip("pack.zip", "unpacked/"));
  say("unpacked", () => {
    const names = [];
    for (let name = file_find_first("unpacked/*", fa_directory); name !== ""; name = file_find_next()) names.push(name);
    file_find_close();
    return names.sort().join(", ");
  });
  say("unpacked readme", () => {
    const g = file_text_open_read("unpacked/readme.txt");
    const line = file_text_readln(g);
    file_text_close(g);
    return JSON.stringify(line);
  });

  say("bad scheme", () => http_get("HTTP://127.0.0.1/"));
  say("get", () => (this.request = http_get(`${this.base}/hello.txt`)));
}
