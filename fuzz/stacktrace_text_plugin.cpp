// The library the stack-trace target loads and unloads: an exported function with a body of a few
// lines, so that its addresses have a name, a file and a line while the library is loaded.
extern "C" __attribute__((visibility("default"))) int zorvic_fuzz_plugin_function(int x) {
  int sum = 0;
  for (int i = 0; i < x; ++i) sum += i * x;
  return sum;
}
