// Built into a shared library of its own: the categories as another library sees them.
#include "zorvic/system/error_code.hpp"

extern "C" __attribute__((visibility("default"))) const void* zorvic_probe_generic_category() {
  return &zorvic::system::generic_category();
}
extern "C" __attribute__((visibility("default"))) const void* zorvic_probe_system_category() {
  return &zorvic::system::system_category();
}
