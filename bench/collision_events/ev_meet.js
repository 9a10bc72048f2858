// The benchmark collects the pairs and runs no event.
function ev_meet() {}
