function h_create() { globalThis.n = 0; }
