// A tiny library that the shared-library tests load from their own search path.
extern "C" __attribute__((visibility("default"))) int vizi_test_plugin_answer() {
    return 42;
}
