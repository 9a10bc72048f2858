function cc_main() {}
