// Loaded by name in the shared-library table's tests.
extern "C" __attribute__((visibility("default"))) int util_test_plugin_answer() {
    return 42;
}
