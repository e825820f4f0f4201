// A module the tests load and unload at run time (built with debug information, not linked).
extern "C" __attribute__((visibility("default"))) int zorvic_test_plugin_entry(int x) { return x + 1; }
