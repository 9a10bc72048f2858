// Prints what a call raised, or its result.
function show(label, f) {
  try {
    show_debug_message(`${label}: ${f()}`);
  } catch (e) {
    show_debug_message(`${label} raised: ${e.message ?? e}`);
  }
}
