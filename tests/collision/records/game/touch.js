// A collision event body: the records test only reads which events exist.
function touch() {}
