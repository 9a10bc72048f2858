// Every collision event of the benchmark game: it does nothing, so that a step with events
// measures their dispatch alone.
function ev_meet() {}
