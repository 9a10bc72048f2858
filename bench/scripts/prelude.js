// Loaded with `node --jitless --require` so the benchmark scripts print the same way under node.
globalThis.show_debug_message = (x) => console.log(String(x));
