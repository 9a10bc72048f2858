// Debug views built from a script: references to struct members and array elements, views,
// sections and gadgets, what exists after deletes, and the warning a second delete logs. The
// gadgets hold their references and callbacks through the collections of the stress run.
const s = { score: 1, list: [0, 0, 0] };
const score = ref_create(s, "score");
const third = ref_create(s, "list", 2);
dbg_button("Go", function () { show_debug_message("pressed"); });
const view = dbg_view("Tools", true, 0, 0);
const section = dbg_section("Flags", false);
dbg_checkbox(score);
dbg_checkbox([score, third], "flag");
dbg_same_line();
dbg_button("Held", ref_create(s, "onPress"), 80, 20);

// Garbage while the gadgets hold what they need: references to references among it.
let junk = [];
for (let i = 0; i < 3000; i++) junk = [{ i }, ref_create(ref_create(junk, 0), "x")];

show_debug_message(`view ${dbg_view_exists(view)} section ${dbg_section_exists(section)}`);
show_debug_message(`crossed ${dbg_view_exists(section)} ${dbg_section_exists(view)}`);
dbg_section_delete(section);
show_debug_message(`section after delete ${dbg_section_exists(section)}`);
dbg_view_delete(view);
show_debug_message(`view after delete ${dbg_view_exists(view)}`);
dbg_view_delete(view);
dbg_section_delete(section);
dbg_view_delete(12345);
try {
  dbg_view("Bad", true, "left");
} catch (e) {
  show_debug_message(e);
}
try {
  ref_create(s);
} catch (e) {
  show_debug_message(e);
}
show_debug_message("done");
