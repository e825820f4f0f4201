// The debug-engine backend end to end: real captures of a known call chain through the unwinder,
// resolved through the symbol engine, cross-checked against addr2line.
#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "chain.hpp"
#include "hex_text.hpp"
#include "zorvic/stacktrace/frame.hpp"
#include "zorvic/stacktrace/stacktrace.hpp"

namespace {

namespace st = zorvic::stacktrace;
using st::frame;
using zorvic_test_chain::capture;
using zorvic_test_text::hex_of;

// The size check comes first because the subtraction would wrap for a tail longer than s; an empty
// tail matches any string.
bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The capture starts zeroed, so a chain that recorded nothing leaves a count of 0, which the
// callers' size checks can catch.
capture run_chain() {
  capture c{};
  zorvic_test_chain::exe_outer(&c);
  return c;
}

// The name is the full demangled signature. The file tail has no leading slash, because the
// comparison adds one.
struct expected_frame {
  const char* name;
  int line;
  const char* file_tail;
};

// Innermost frame first, the order of the captured addresses. The executable's line numbers travel
// in the capture and the library's come from its own functions, so edits to either source file
// need no change here.
std::vector<expected_frame> chain_expectation(const capture& c) {
  return {
      {"zorvic_test_chain::exe_leaf(void*)", c.leaf_line, "chain_exe.cpp"},
      {"zorvic_test_chain::lib_inner(int (*)(void*), void*)", zorvic_test_chain::lib_inner_call_line(),
       "chain_lib.cpp"},
      {"zorvic_test_chain::lib_outer(int (*)(void*), void*)", zorvic_test_chain::lib_outer_call_line(),
       "chain_lib.cpp"},
      {"zorvic_test_chain::exe_outer(zorvic_test_chain::capture*)", c.outer_line, "chain_exe.cpp"},
  };
}

TEST(trace, known_chain_names_functions_in_order_with_files_and_lines) {
  const capture c = run_chain();
  const auto expected = chain_expectation(c);
  // Strictly greater, since the frame just past the chain is read after the loop as well.
  ASSERT_GT(c.count, expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    const frame f(c.frames[i]);
    EXPECT_EQ(f.name(), expected[i].name);
    // The added slash makes the whole last path component match: "/src/chain_exe.cpp" passes,
    // "/src/my_chain_exe.cpp" does not.
    EXPECT_TRUE(ends_with(f.source_file(), std::string("/") + expected[i].file_tail)) << f.source_file();
    EXPECT_EQ(f.source_line(), static_cast<unsigned>(expected[i].line));
    // The directory depends on the build, so the expected text takes the path from the frame
    // itself; this checks the layout, "name at file:line", and not the path.
    EXPECT_EQ(st::to_string(f), std::string(expected[i].name) + " at " + f.source_file() + ":" +
                                    std::to_string(expected[i].line));
  }
  // Beyond the chain: the test body itself, in the test executable.
  EXPECT_NE(frame(c.frames[expected.size()]).name().find("known_chain_names_functions_in_order"),
            std::string::npos)
      << frame(c.frames[expected.size()]).name();
}

TEST(trace, trace_text_lists_the_chain) {
  const capture c = run_chain();
  std::vector<frame> frames(c.frames, c.frames + 4);
  const std::string text = st::detail::to_string(frames.data(), frames.size());
  std::string expected;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    expected += " " + std::to_string(i) + "# " + st::to_string(frames[i]) + "\n";
  }
  // Both sides go through the single-frame to_string, so this proves only the numbering and the
  // line breaks; the search below pins a literal name.
  EXPECT_EQ(text, expected);
  EXPECT_NE(text.find(" 1# zorvic_test_chain::lib_inner(int (*)(void*), void*) at "), std::string::npos)
      << text;
}

TEST(trace, skip_and_max_select_exactly_the_frames_asked_for) {
  // Every capture below comes from the same call site, so that all frames beyond frame 0 agree;
  // the first one, with room for all, is the reference.
  struct request {
    // Here max comes before skip; the request struct in the front-end test has the opposite order.
    std::size_t max, skip;
  };
  // Only the reference request is known at the start. The others depend on the depth it finds and
  // are appended during the first round, which is why the loop goes by index and copies each
  // request: the insertion may move the elements.
  std::vector<request> requests = {{64, 0}};
  std::vector<const void*> all;
  const void* const marker = reinterpret_cast<const void*>(std::uintptr_t{0x5a5a});
  for (std::size_t r = 0; r < requests.size(); ++r) {
    const request k = requests[r];
    SCOPED_TRACE(testing::Message() << "max " << k.max << " skip " << k.skip);
    // Room for the largest max, 64, plus a guard slot at each end: out[0] and out[65]. The capture
    // gets out + 1, so a write before or beyond its buffer replaces a marker.
    const void* out[66];
    for (auto& p : out) p = marker;
    const std::size_t n = zorvic_test_chain::exe_collect(out + 1, k.max, k.skip);
    if (r == 0) {
      all.assign(out + 1, out + 1 + n);
      ASSERT_GE(all.size(), 3u);
      // A completely filled buffer could mean a truncated walk, and then the size would be no
      // reliable total for the requests derived from it.
      ASSERT_LT(all.size(), 64u);
      // With position 0, rfind can match only at the start, so a result of 0 means "begins with";
      // the other rfind checks on names and texts work the same way.
      EXPECT_EQ(frame(all[0]).name().rfind("zorvic_test_chain::exe_collect(", 0), 0u) << frame(all[0]).name();
      const std::size_t total = all.size();
      // The edges around the total: the last frame alone, a skip exactly at the end, a skip past
      // it, no room at all, and a skip of SIZE_MAX, which would wrap if anything were added to it.
      requests.insert(requests.end(), {{1, 0},
                                       {2, 0},
                                       {2, 1},
                                       {3, 2},
                                       {64, 1},
                                       {1, total - 1},
                                       {5, total},
                                       {5, total + 7},
                                       {0, 0},
                                       {0, 3},
                                       {total, 0},
                                       {total - 1, 1},
                                       {64, SIZE_MAX}});
      continue;
    }
    // Comparing before subtracting keeps this from wrapping. With 10 frames in all, {64, 1} leaves
    // 9 available and yields 9, {3, 2} leaves 8 and yields 3, and {5, 17} leaves 0.
    const std::size_t available = k.skip < all.size() ? all.size() - k.skip : 0;
    ASSERT_EQ(n, std::min(k.max, available));
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(out[1 + i], all[k.skip + i]) << i;
    EXPECT_EQ(out[0], marker);
    // Unused slots within max must stay untouched too: for n = 3 this covers out[4] to out[65].
    for (std::size_t i = 1 + n; i < 66; ++i) EXPECT_EQ(out[i], marker) << i;
  }
}

TEST(trace, unresolvable_addresses_print_as_hex_with_the_module_when_known) {
  // An address outside every module: the bare address.
  const frame nowhere(reinterpret_cast<const void*>(std::uintptr_t{0xABCD}));
  // The hex is padded to the pointer's width, two digits a byte: 8 digits for 4-byte pointers, 16
  // for 8-byte ones.
  EXPECT_EQ(st::to_string(nowhere), sizeof(void*) == 4 ? "0x0000ABCD" : "0x000000000000ABCD");
  EXPECT_EQ(nowhere.name(), "");
  EXPECT_EQ(nowhere.source_file(), "");
  EXPECT_EQ(nowhere.source_line(), 0u);

  // The ELF header of the test library: inside its module, in no function.
  Dl_info info{};
  link_map* map = nullptr;
  // RTLD_DL_LINKMAP makes dladdr1 also hand back the module's link_map, whose l_addr is the load
  // offset used below.
  ASSERT_NE(dladdr1(reinterpret_cast<void*>(&zorvic_test_chain::lib_outer), &info,
                    reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP),
            0);
  ASSERT_NE(map, nullptr);
  // With the library's first segment at virtual address 0, the load offset is also where its ELF
  // header lies; 0x10 bytes in is still within the header and ahead of any code.
  const std::uintptr_t header = static_cast<std::uintptr_t>(map->l_addr) + 0x10;
  const frame in_header(reinterpret_cast<const void*>(header));
  EXPECT_EQ(in_header.name(), "");
  EXPECT_EQ(st::to_string(in_header), hex_of(header) + " in libzorvic_stacktrace_test_chain.so");
}

// One page mapped right above the last segment of every loaded module that has a free page
// there: an address in it lies in no module, whatever the neighbour below. Each module is one
// more placement, so address randomisation cannot hide the fault.
std::vector<std::uintptr_t> pages_just_above_modules() {
  std::vector<std::uintptr_t> ends;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* arg) {
        std::uintptr_t end = 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const auto& ph = info->dlpi_phdr[i];
          // Segment addresses are relative to the module's load offset, and only PT_LOAD segments
          // occupy memory. Taking the maximum makes the order of the headers irrelevant.
          if (ph.p_type == PT_LOAD)
            end = std::max<std::uintptr_t>(end, info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
        }
        if (end != 0) static_cast<std::vector<std::uintptr_t>*>(arg)->push_back(end);
        // A nonzero result would end the iteration at this module.
        return 0;
      },
      &ends);
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  std::vector<std::uintptr_t> pages;
  for (const std::uintptr_t end : ends) {
    // Rounds up to a page boundary: with 4096-byte pages an end of 0x1234 gives 0x2000, and an end
    // of 0x2000 stays as it is.
    const std::uintptr_t above = (end + page - 1) & ~(page - 1);
    void* p = mmap(reinterpret_cast<void*>(above), page, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    // Typically the page is already taken; that module simply provides no test address.
    if (p == MAP_FAILED) continue;
    if (reinterpret_cast<std::uintptr_t>(p) != above) {
      munmap(p, page);  // a kernel without MAP_FIXED_NOREPLACE took it as a hint
      continue;
    }
    pages.push_back(above);
  }
  // The pages stay mapped, and the caller has to unmap them.
  return pages;
}

TEST(trace, an_address_just_above_a_module_is_in_no_module) {
  const std::vector<std::uintptr_t> pages = pages_just_above_modules();
  // Without this the loop below would pass without having checked anything.
  ASSERT_FALSE(pages.empty()) << "no module has a free page above it";
  for (const std::uintptr_t p : pages) {
    const std::uintptr_t inside = p + 16;
    SCOPED_TRACE(hex_of(inside));
    const frame f(reinterpret_cast<const void*>(inside));
    // The bare hex, without " in " and a module name: the module ending just below must not claim
    // the address.
    EXPECT_EQ(st::to_string(f), hex_of(inside));
    EXPECT_EQ(f.name(), "");
    EXPECT_EQ(f.source_line(), 0u);
  }
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // The checks in the loop above are all EXPECTs, so a failed one does not skip this unmapping.
  for (const std::uintptr_t p : pages) munmap(reinterpret_cast<void*>(p), page);
}

TEST(trace, a_caller_frame_names_the_line_of_its_call) {
  zorvic_test_chain::two_lines r;
  zorvic_test_chain::exe_two_line_caller(&r);
  ASSERT_GE(r.trace.size(), 2u);
  // The lines must be adjacent for the test to mean anything: the return address can already
  // belong to the statement on next_line, so reporting call_line shows that the lookup found the
  // call and not what follows it.
  ASSERT_EQ(r.next_line, r.call_line + 1);
  const frame& caller = r.trace[1];
  EXPECT_EQ(caller.kind(), frame::address_kind::return_address);
  EXPECT_EQ(caller.name(), "zorvic_test_chain::exe_two_line_caller(zorvic_test_chain::two_lines*)");
  EXPECT_EQ(caller.source_line(), static_cast<unsigned>(r.call_line));
  const std::string described =
      caller.name() + " at " + caller.source_file() + ":" + std::to_string(r.call_line);
  EXPECT_EQ(st::to_string(caller), described);
  // The leading line break places the frame after frame 0, and the trailing one shows that nothing
  // follows the line number.
  EXPECT_NE(r.trace.to_string().find("\n 1# " + described + "\n"), std::string::npos) << r.trace.to_string();
}

TEST(trace, a_frame_built_from_a_function_address_names_that_function) {
  const frame f(reinterpret_cast<const void*>(&zorvic_test_chain::lib_store));
  // The address is the function's first byte, so it has to be looked up as it stands; stepping
  // back a byte, as suits a return address, would leave the function.
  EXPECT_EQ(f.kind(), frame::address_kind::given);
  EXPECT_EQ(f.name(), "zorvic_test_chain::lib_store(int*)");
  EXPECT_EQ(st::to_string(f).rfind("zorvic_test_chain::lib_store(int*) at ", 0), 0u) << st::to_string(f);
}

TEST(trace, long_function_names_come_back_whole) {
  const frame f(zorvic_test_chain::ZORVIC_TEST_LONG_NAME());
  const std::string name = f.name();
  // Guards the test itself: the name has to be too long for a 256-byte buffer with its terminator.
  EXPECT_GT(name.size(), 255u);
  EXPECT_EQ(name, "zorvic_test_chain::" ZORVIC_TEST_STRING_OF(ZORVIC_TEST_LONG_NAME) "()");
}

TEST(trace, names_with_c_linkage_are_not_demangled) {
  const frame f(zorvic_test_chain::f());
  // "f" is also the mangled form of the type float, so a demangler given this plain symbol name
  // would answer "float".
  EXPECT_EQ(f.name(), "f");
  EXPECT_EQ(st::to_string(f).rfind("f at ", 0), 0u) << st::to_string(f);
}

TEST(trace, trace_text_indices_and_empty_trace) {
  EXPECT_EQ(st::detail::to_string(nullptr, 0), "");
  const frame none(reinterpret_cast<const void*>(std::uintptr_t{0xABCD}));
  // Twelve frames cover both index widths: " 9# " is padded to two places, "10# " needs no
  // padding.
  const std::vector<frame> frames(12, none);
  const std::string text = st::detail::to_string(frames.data(), frames.size());
  std::string expected;
  for (int i = 0; i < 12; ++i) {
    expected += (i < 10 ? " " : "") + std::to_string(i) + "# " + hex_of(0xABCD) + "\n";
  }
  EXPECT_EQ(text, expected);
}

// Groups of one digit, so that small numbers show the separator.
struct one_digit_groups : std::numpunct<char> {
  char do_thousands_sep() const override { return '.'; }
  // The character with value 1, not the digit '1'. The last group size repeats, so 123 prints as
  // "1.2.3".
  std::string do_grouping() const override { return "\1"; }
};

class global_locale : public ::testing::Test {
 protected:
  // Runs even after a failed ASSERT, so the changed global locale does not leak into later tests.
  void TearDown() override { std::locale::global(saved_); }
  // A default-constructed locale is a copy of the global one, taken here before the test body
  // changes it.
  std::locale saved_ = std::locale();
};

TEST_F(global_locale, grouping_locale_inserts_separators_in_index_and_line) {
  const capture c = run_chain();
  const frame leaf(c.frames[0]);
  const std::string classic_line = st::to_string(leaf);
  // Eleven frames, so that the last index, 10, has two digits and can show a separator.
  std::vector<frame> frames(11, leaf);

  // The locale takes ownership of the facet and deletes it with its last user, so the plain new
  // needs no matching delete.
  std::locale::global(std::locale(std::locale::classic(), new one_digit_groups));
  std::ostringstream grouped_line;
  grouped_line.imbue(std::locale());
  grouped_line << c.leaf_line;
  ASSERT_NE(grouped_line.str().find('.'), std::string::npos) << "the leaf line has at least two digits";

  const std::string described = st::to_string(leaf);
  EXPECT_TRUE(ends_with(described, ":" + grouped_line.str())) << described;
  const std::string text = st::detail::to_string(frames.data(), frames.size());
  // Index 10 becomes "1.0" and already exceeds the two-place padding, while index 9 below has
  // nothing to group and keeps its space.
  EXPECT_NE(text.find("\n1.0# " + described + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" 9# " + described + "\n"), std::string::npos);
  // Back to the classic locale: plain digits again.
  std::locale::global(std::locale::classic());
  EXPECT_EQ(st::to_string(leaf), classic_line);
}

TEST(trace, dump_writes_nothing) {
  const capture c = run_chain();
  // The cast selects the overload that takes a handle rather than a path.
  EXPECT_EQ(st::detail::dump(static_cast<void*>(nullptr), c.frames, c.count), 0u);
  EXPECT_EQ(st::detail::dump("/nonexistent/trace.txt", c.frames, c.count), 0u);
  // 1 is the descriptor number of standard output, so even a handle that could name something
  // writable must give 0.
  EXPECT_EQ(st::detail::dump(reinterpret_cast<void*>(std::intptr_t{1}), c.frames, c.count), 0u);
  EXPECT_NE(access("/nonexistent/trace.txt", F_OK), 0);
}

TEST(trace, front_end_captures_from_its_constructor_caller) {
  struct request {
    std::size_t skip, max_depth;
  };
  // The order matters: the checks address the traces by position, and requests 1 and 2 have a skip
  // equal to their own index, which the loop over skips relies on.
  const request requests[] = {{0, 128}, {1, 128}, {2, 128}, {0, 2}, {0, 0}, {SIZE_MAX, 128}};
  std::vector<st::stacktrace> traces;
  for (const request& r : requests) traces.push_back(zorvic_test_chain::exe_front_end(r.skip, r.max_depth));
  const st::stacktrace& full = traces[0];
  // At least three frames keep the size minus a skip of 2 above zero and make full[1] valid.
  ASSERT_GE(full.size(), 3u);
  EXPECT_EQ(full[0].name().rfind("zorvic_test_chain::exe_front_end(", 0), 0u) << full[0].name();
  for (std::size_t skip : {1, 2}) {
    SCOPED_TRACE(skip);
    const st::stacktrace& skipped = traces[skip];
    ASSERT_EQ(skipped.size(), full.size() - skip);
    for (std::size_t i = 0; i < skipped.size(); ++i) {
      // Frame 1 is in this test body, where the compiler may have copied the loop's call site.
      if (i + skip == 1) {
        EXPECT_EQ(skipped[i].name(), full[1].name());
      } else {
        EXPECT_EQ(skipped[i], full[i + skip]) << i;
      }
    }
  }
  ASSERT_EQ(traces[3].size(), 2u);
  EXPECT_EQ(traces[3][0], full[0]);
  // Only the name is compared, because this return address lies in the test body, as in the loop
  // above.
  EXPECT_EQ(traces[3][1].name(), full[1].name());
  EXPECT_TRUE(traces[4].empty());
  EXPECT_TRUE(traces[5].empty());

  std::ostringstream out;
  out << full;
  EXPECT_EQ(out.str(), full.to_string());
  EXPECT_EQ(out.str(), st::to_string(full));
  EXPECT_EQ(out.str().rfind(" 0# " + st::to_string(full[0]) + "\n 1# ", 0), 0u) << out.str();
  std::size_t n = 0;
  for (const frame& f : full) {
    EXPECT_FALSE(f.empty());
    ++n;
  }
  EXPECT_EQ(n, full.size());
  std::ostringstream one;
  one << full[0];
  EXPECT_EQ(one.str(), st::to_string(full[0]));
}

// addr2line from binutils, for the same addresses (file-relative): function and line agree.
struct addr2line_answer {
  std::string function;
  std::string file;
  unsigned line = 0;
};

// On false the answer may be partly filled: the function name is stored before the location is
// parsed.
bool ask_addr2line(const void* address, addr2line_answer& answer) {
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || map == nullptr) {
    return false;
  }
  std::string file = map->l_name != nullptr ? map->l_name : "";
  // The main program has an empty name in the link map, so its path comes from /proc/self/exe.
  if (file.empty()) {
    char self[4096];
    const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    if (len <= 0) return false;
    // readlink writes no terminator, so the length has to be passed along.
    file.assign(self, static_cast<std::size_t>(len));
  }
  char offset[32];
  // For a module loaded at 0x7f0000000000, address 0x7f0000001234 becomes "0x1234". An executable
  // linked at a fixed address has an l_addr of 0, and its addresses pass unchanged.
  std::snprintf(offset, sizeof offset, "0x%llx",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address) - map->l_addr));
  const std::string command = "addr2line -f -C -e '" + file + "' " + offset + " 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  char function[4096] = {};
  char where[4096] = {};
  // With -f the function comes on the first line and the location on the second, so the reads must
  // stay in this order.
  const bool read = std::fgets(function, sizeof function, pipe) != nullptr &&
                    std::fgets(where, sizeof where, pipe) != nullptr;
  // Closed before the result is judged, so a failed read does not leave the pipe open.
  const int status = pclose(pipe);
  if (!read || status != 0) return false;
  answer.function.assign(function, std::strcspn(function, "\n"));
  std::string location(where, std::strcspn(where, "\n"));
  const auto discriminator = location.find(" (discriminator");
  if (discriminator != std::string::npos) location.erase(discriminator);
  // The last colon, since a path may contain others: "/src/a.cpp:42 (discriminator 3)" is first
  // cut to "/src/a.cpp:42", then split into "/src/a.cpp" and 42. An unknown line, "?", parses as
  // 0.
  const auto colon = location.rfind(':');
  if (colon == std::string::npos) return false;
  answer.file = location.substr(0, colon);
  answer.line = static_cast<unsigned>(std::strtoul(location.c_str() + colon + 1, nullptr, 10));
  return true;
}

TEST(trace, agrees_with_addr2line) {
  if (std::system("command -v addr2line >/dev/null 2>&1") != 0) GTEST_SKIP() << "addr2line not installed";
  const capture c = run_chain();
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const frame f(c.frames[i]);
    addr2line_answer answer;
    ASSERT_TRUE(ask_addr2line(c.frames[i], answer));
    EXPECT_EQ(f.name(), answer.function);
    EXPECT_EQ(f.source_line(), answer.line);
    EXPECT_EQ(f.source_file(), answer.file);
  }
}

// With a debuginfod server named in the environment, resolving a module that has neither its own
// debug information nor a local debug file must still not ask the server: a trace never waits
// for the network. (The child process keeps the environment change to itself.)
TEST(trace_DeathTest, never_asks_a_debuginfod_server) {
  // dlsym looks up linker symbols, hence the mangled form of std::terminate().
  void* in_stripped_library = dlsym(RTLD_DEFAULT, "_ZSt9terminatev");
  ASSERT_NE(in_stripped_library, nullptr);
  const std::string cache = testing::TempDir() + "zorvic_stacktrace_debuginfod_cache";
  // The matcher sees only the child's standard error, so the resolved text is printed there; the
  // verbose setting is meant to make any debuginfod activity show up in the same output.
  EXPECT_EXIT(
      {
        setenv("DEBUGINFOD_URLS", "http://127.0.0.1:9", 1);
        setenv("DEBUGINFOD_VERBOSE", "1", 1);
        setenv("DEBUGINFOD_TIMEOUT", "1", 1);
        setenv("DEBUGINFOD_CACHE_PATH", cache.c_str(), 1);
        const frame f(in_stripped_library);
        const std::string text = st::to_string(f) + " / " + f.source_file();
        std::fprintf(stderr, "resolved: %s\n", text.c_str());
        std::exit(0);
      },
      testing::ExitedWithCode(0),
      testing::AllOf(testing::HasSubstr("resolved: std::terminate() in libstdc++.so"),
                     testing::Not(testing::HasSubstr("debuginfod"))));
}

TEST(trace, threads_resolve_their_own_traces_at_once) {
  constexpr int thread_count = 4;
  // Sized before the threads start and never resized, so each thread can write its own element
  // without a lock.
  std::vector<std::string> leaf_names(thread_count);
  std::vector<std::size_t> counts(thread_count);
  std::vector<std::thread> threads;
  for (int t = 0; t < thread_count; ++t) {
    // t is captured by value because the loop goes on changing it; the vectors may be captured by
    // reference because they outlive the joined threads.
    threads.emplace_back([t, &leaf_names, &counts] {
      for (int round = 0; round < 3; ++round) {
        const capture c = run_chain();
        counts[t] = c.count;
        std::vector<frame> frames(c.frames, c.frames + c.count);
        const std::string text = st::detail::to_string(frames.data(), frames.size());
        // Keeps only the first line, that of frame 0; each round overwrites the previous one, so
        // the checks see the last.
        leaf_names[t] = text.substr(0, text.find('\n'));
      }
    });
  }
  // The results may be read only after every thread has been joined.
  for (auto& th : threads) th.join();
  for (int t = 0; t < thread_count; ++t) {
    SCOPED_TRACE(t);
    EXPECT_GE(counts[t], 4u);
    EXPECT_EQ(leaf_names[t].rfind(" 0# zorvic_test_chain::exe_leaf(void*) at ", 0), 0u) << leaf_names[t];
  }
}

}  // namespace
