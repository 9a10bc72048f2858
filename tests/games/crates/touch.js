// Bodies collide only with the objects they have a Collision event with: this one does nothing more.
function touch() {}
