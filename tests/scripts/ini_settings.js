// Settings kept with the ini_ built-ins as a script sees them: one document made from a text,
// values stored and read as text, the text form on close, and the errors without a document;
// load_csv of a missing file and game_save.
ini_open_from_string("[Sound]\nVolume=abc\n");
ini_write_real("Sound", "Gain", 1.5);
show_debug_message(`gain ${ini_read_string("Sound", "Gain", "")} ${ini_read_real("Sound", "Gain", 0)}`);
show_debug_message(`volume ${ini_read_real("Sound", "Volume", 7)} ${ini_read_string("Sound", "volume", 5)}`);
show_debug_message(`exists ${ini_key_exists("Sound", "Volume")} ${ini_section_exists("sound")}`);
ini_key_delete("Sound", "Volume");
ini_write_string("Player", "Name", "Ann");
show_debug_message(string_replace_all(ini_close(), "\r\n", "|"));
show_debug_message(`closed again "${ini_close()}"`);
for (const attempt of [
    () => ini_read_string("a", "b", ""),
    () => ini_write_real("a", "b", 1),
    () => ini_section_delete("a"),
]) {
    try {
        attempt();
    } catch (e) {
        show_debug_message(e.message);
    }
}
show_debug_message(`csv ${load_csv("no such file.csv")} save ${game_save("slot.dat")}`);
