// A symbol engine made of tables, for the white-box tests: names and lines by address, the
// dynamic symbol table, the stack left and the modules' generation, and counts of opened and
// closed sessions.
#ifndef ZORVIC_STACKTRACE_TEST_FAKE_ENGINE_HPP
#define ZORVIC_STACKTRACE_TEST_FAKE_ENGINE_HPP

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <locale>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "detail/os.hpp"

namespace zorvic_test_fake {

namespace os = zorvic::stacktrace::detail::os;

inline const void* at(std::uintptr_t a) { return reinterpret_cast<const void*>(a); }

inline std::string hex8_or_16(std::uintptr_t value) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << "0x" << std::uppercase << std::hex;
  out.width(2 * sizeof(void*));
  out.fill('0');
  out << value;
  return out.str();
}

struct fake_source {
  std::string file;
  unsigned line;
};

// The fake engine: names and lines by address, and a count of opened and closed connections.
struct fake_engine {
  std::map<std::uintptr_t, std::string> names;
  std::map<std::uintptr_t, fake_source> sources;
  std::map<std::uintptr_t, std::vector<zorvic::stacktrace::inlined_call>> inlined;
  std::map<std::uintptr_t, std::string> dynamic_names;  // the dynamic symbol table
  int opened = 0;
  int closed = 0;
  bool can_open = true;
  std::size_t stack_left = static_cast<std::size_t>(-2);  // plenty, but known
  unsigned long long generation = 1;                      // of the modules
  std::function<void()> on_name;                          // runs inside every engine name lookup
};
inline fake_engine* fake = nullptr;
inline char engine_token;

inline os::engine* fake_open() noexcept {
  if (!fake->can_open) return nullptr;
  ++fake->opened;
  return reinterpret_cast<os::engine*>(&engine_token);
}
inline void fake_close(os::engine* e) noexcept {
  EXPECT_EQ(e, reinterpret_cast<os::engine*>(&engine_token));
  ++fake->closed;
}
inline bool fake_name(os::engine*, const void* a, std::string& full) {
  if (fake->on_name) fake->on_name();
  const auto it = fake->names.find(reinterpret_cast<std::uintptr_t>(a));
  if (it == fake->names.end()) return false;
  full = it->second;
  return true;
}
inline bool fake_location(os::engine*, const void* a, std::string& file, unsigned& line) {
  const auto it = fake->sources.find(reinterpret_cast<std::uintptr_t>(a));
  if (it == fake->sources.end()) return false;
  file = it->second.file;
  line = it->second.line;
  return true;
}
inline bool fake_line(os::engine*, const void* a, unsigned& line) noexcept {
  const auto it = fake->sources.find(reinterpret_cast<std::uintptr_t>(a));
  if (it == fake->sources.end()) return false;
  line = it->second.line;
  return true;
}

inline bool fake_inlined_calls(os::engine*, const void* a,
                               std::vector<zorvic::stacktrace::inlined_call>& chain) {
  const auto it = fake->inlined.find(reinterpret_cast<std::uintptr_t>(a));
  if (it == fake->inlined.end()) return false;
  chain = it->second;
  return true;
}

inline bool fake_dynamic_symbol(const void* a, std::string& full) {
  const auto it = fake->dynamic_names.find(reinterpret_cast<std::uintptr_t>(a));
  if (it == fake->dynamic_names.end()) return false;
  full = it->second;
  return true;
}
inline std::size_t fake_stack_left() noexcept { return fake->stack_left; }
inline unsigned long long fake_generation() noexcept { return fake->generation; }

// Points every engine call of the library at `e` (the caller restores os::current).
inline void install_fake(fake_engine& e) {
  fake = &e;
  os::current.open_engine = &fake_open;
  os::current.close_engine = &fake_close;
  os::current.symbol_name = &fake_name;
  os::current.source_location = &fake_location;
  os::current.source_line = &fake_line;
  os::current.inlined_calls = &fake_inlined_calls;
  os::current.dynamic_symbol = &fake_dynamic_symbol;
  os::current.stack_left = &fake_stack_left;
  os::current.module_generation = &fake_generation;
}

}  // namespace zorvic_test_fake

#endif  // ZORVIC_STACKTRACE_TEST_FAKE_ENGINE_HPP
