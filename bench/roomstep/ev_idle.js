// The Step event of every instance in the benchmark's room: it does nothing.
function ev_idle() {}
