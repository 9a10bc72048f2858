// The OS queries without a game file, the global object's "global" and "infinity", and the
// BenchmarkSuite class short of a run (whose report and warning depend on the machine).
show_debug_message(`os_type ${os_type} (os_linux ${os_type == os_linux}), os_device ${os_device}, os_browser ${os_browser}`);
show_debug_message(`not a browser: ${os_browser == browser_not_a_browser}, os_version ${os_version}`);
show_debug_message(`webgl_enabled ${webgl_enabled}, debug_mode ${debug_mode}`);
show_debug_message(`config "${os_get_config()}"`);
const info = os_get_info();
const other = os_get_info();
show_debug_message(`info maps: ${ds_map_size(info)} ${ds_map_size(other)} distinct ${info !== other}`);
show_debug_message(`language ${typeof os_get_language()}, region ${typeof os_get_region()}`);
show_debug_message(`network ${os_is_network_connected()}, paused ${os_is_paused()}, permission ${os_check_permission("camera")}`);
show_debug_message(`request ${os_request_permission()}`);
os_lock_orientation(true);
os_set_orientation_lock(true, false);
os_powersave_enable(false);
show_debug_message(`global ${globalThis.global === globalThis}, infinity ${infinity > 1.7976931348623157e308}`);

const suite = new BenchmarkSuite();
suite.report_print();
function work(state) {}
suite.add(work);
suite.add(work);
suite.report_print();
suite.remove(work);
suite.report_print();
suite.report_as_json();
try {
  BenchmarkSuite();
} catch (e) {
  show_debug_message(`${typeof e}: ${e}`);
}
try {
  suite.add(3);
} catch (e) {
  show_debug_message(e);
}
try {
  suite.run_all.call({});
} catch (e) {
  show_debug_message(e);
}
show_debug_message(`extensible ${Object.isExtensible(suite)}`);
