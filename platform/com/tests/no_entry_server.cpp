// A library that registers as a server but exports no class-object entry point.
extern "C" __attribute__((visibility("default"))) int no_entry_server_marker() {
    return 1;
}
