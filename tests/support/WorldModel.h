// The world model alone (objects, instances, rooms: no renderer, no GPU device, no modules), for
// test binaries that must not link more.
#pragma once

namespace tw::test {

// Starts the VM (without collections) and registers the world model's chunk readers, so that a
// game file built by wadtool loads. Once per process; later calls do nothing.
void StartWorldModel();

}  // namespace tw::test
