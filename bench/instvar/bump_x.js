// Adds 1 to this.x a million times: run with an instance and with a plain object as this.
function bump_x() {
  for (let i = 0; i < 1000000; i++) this.x += 1;
}
