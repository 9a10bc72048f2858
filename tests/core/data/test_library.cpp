// A shared library for the loader tests.
extern "C" __attribute__((visibility("default"))) int korvel_test_library_answer() { return 4242; }
