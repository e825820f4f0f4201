// The once-initialisation's named event: its name, that the threads taking part meet in the
// event of that name, and that a lone caller makes none.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "detail/once.hpp"
#include "detail/win32/once_event_name.hpp"

namespace {

using zorvic::context::detail::call_once;
using zorvic::context::detail::once_event_name;
using zorvic::context::detail::once_event_name_size;
using zorvic::context::detail::once_flag;

std::string name_of(const void* flag, std::uint32_t process) {
  char name[once_event_name_size + 1];
  once_event_name(flag, process, name);
  return name;
}

// The address takes the whole word: 8 letters on 32-bit Windows, 16 on 64-bit (the upper eight
// of a 32-bit address are then "A").
TEST(once_event, name_encodes_address_and_process_least_significant_digit_first) {
  const std::string prefix = "Local\\{C15730E2-145C-4c5e-B005-3BC753F42475}-once-flag";
  ASSERT_EQ(prefix.size(), 54u);
  const bool wide = sizeof(void*) == 8;
  const std::string upper = wide ? "AAAAAAAA" : "";
  struct row {
    std::uintptr_t address;
    std::uint32_t process;
    std::string letters;
  };
  std::vector<row> rows = {{0x12345678, 0x9ABCDEF0, "IHGFEDCB" + upper + "APONMLKJ"},
                           {0, 0, "AAAAAAAA" + upper + "AAAAAAAA"},
                           {0xFFFFFFFF, 1, "PPPPPPPP" + upper + "BAAAAAAA"}};
  if (wide) {
    const std::uintptr_t high = static_cast<std::uintptr_t>(0x0123456789ABCDEFull);
    rows.push_back({high, 2, "PONMLKJIHGFEDCBACAAAAAAA"});
  }
  for (const row& r : rows) {
    SCOPED_TRACE(r.letters);
    const std::string name = name_of(reinterpret_cast<const void*>(r.address), r.process);
    EXPECT_EQ(name.size(), wide ? 78u : 70u);
    EXPECT_EQ(name, prefix + r.letters);
  }
}

bool event_exists(const std::string& name) {
  const HANDLE h = ::OpenEventA(SYNCHRONIZE, FALSE, name.c_str());
  if (h == nullptr) return false;
  ::CloseHandle(h);
  return true;
}

struct lone_run {
  std::string name;
  bool existed_during_run = true;
};

TEST(once_event, a_lone_caller_makes_no_event) {
  static once_flag flag;
  lone_run run{name_of(&flag, ::GetCurrentProcessId())};
  call_once(
      flag,
      [](void* p) {
        lone_run* r = static_cast<lone_run*>(p);
        r->existed_during_run = event_exists(r->name);
      },
      &run);
  EXPECT_FALSE(run.existed_during_run);
  EXPECT_FALSE(event_exists(run.name));
}

// The runner waits until the others have counted themselves in and then until the event of the
// flag's name exists (the waiters make it before they sleep); once everybody is back, every
// holder has closed it and the name is gone.
struct meeting {
  static constexpr int threads = 5;
  once_flag flag;
  std::string name;
  std::atomic<bool> found{false};
  int runs = 0;
};

TEST(once_event, waiters_meet_in_the_event_of_the_flags_name) {
  meeting m;
  m.name = name_of(&m.flag, ::GetCurrentProcessId());
  auto fn = [](void* p) {
    meeting* self = static_cast<meeting*>(p);
    ++self->runs;
    while (self->flag.count.load() < meeting::threads - 1) std::this_thread::yield();
    for (int i = 0; i < 5000 && !self->found; ++i) {
      if (event_exists(self->name))
        self->found = true;
      else
        ::Sleep(1);
    }
  };
  std::vector<std::thread> pool;
  for (int i = 0; i < meeting::threads; ++i) pool.emplace_back([&] { call_once(m.flag, fn, &m); });
  for (auto& t : pool) t.join();
  EXPECT_EQ(m.runs, 1);
  EXPECT_TRUE(m.found);
  EXPECT_FALSE(event_exists(m.name)) << "every holder closed its handle";
}

}  // namespace
