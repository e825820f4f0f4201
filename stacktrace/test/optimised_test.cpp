// Code built with optimisation and debug information: frames in inlined code, their chains of
// inlined calls in the frame's interface and in the trace text, and addresses that no
// compilation unit holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hex_text.hpp"
#include "optimised.hpp"
#include "zorvic/stacktrace/frame.hpp"
#include "zorvic/stacktrace/stacktrace.hpp"

namespace {

namespace st = zorvic::stacktrace;
using st::frame;
using zorvic_test_optimised::inline_capture;
using zorvic_test_text::hex_of;

class inlined : public ::testing::Test {
 protected:
  void SetUp() override {
    zorvic_test_optimised::opt_outer(&capture_);
    ASSERT_GE(capture_.count, 2u);
  }
  const std::string file_ = zorvic_test_optimised::source_file();
  inline_capture capture_{};
};

TEST_F(inlined, a_frame_in_inlined_code_is_its_function_at_the_call_of_the_outermost_inlined_one) {
  const frame& f = capture_.frames[0];
  EXPECT_EQ(f.kind(), frame::address_kind::return_address);
  EXPECT_EQ(f.name(), "zorvic_test_optimised::opt_outer(zorvic_test_optimised::inline_capture*)");
  EXPECT_EQ(f.source_file(), file_);
  EXPECT_EQ(f.source_line(), static_cast<unsigned>(capture_.outer_line));
  EXPECT_EQ(st::to_string(f), f.name() + " at " + file_ + ":" + std::to_string(capture_.outer_line));
}

TEST_F(inlined, the_chain_of_inlined_calls_runs_innermost_first_each_at_its_own_line) {
  const std::vector<st::inlined_call> chain = capture_.frames[0].inlined_calls();
  ASSERT_EQ(chain.size(), 2u);
  // The demangled linkage name; GCC gives functions of internal linkage none, they have their
  // own name then.
  const auto one_of = [](const std::string& name, const char* own) {
    return name == own || name == "zorvic_test_optimised::(anonymous namespace)::" + std::string(own) +
                                      "(zorvic_test_optimised::inline_capture*)";
  };
  EXPECT_TRUE(one_of(chain[0].name, "opt_inner")) << chain[0].name;
  EXPECT_EQ(chain[0].file, file_);
  EXPECT_EQ(chain[0].line, static_cast<unsigned>(capture_.inner_line));
  EXPECT_TRUE(one_of(chain[1].name, "opt_middle")) << chain[1].name;
  EXPECT_EQ(chain[1].file, file_);
  EXPECT_EQ(chain[1].line, static_cast<unsigned>(capture_.middle_line));
  // A frame in code that is not inlined has none.
  EXPECT_TRUE(capture_.frames[1].inlined_calls().empty()) << capture_.frames[1].inlined_calls()[0].name;
}

TEST_F(inlined, the_trace_text_lists_inlined_calls_only_when_asked_to) {
  const std::vector<frame> frames(capture_.frames, capture_.frames + capture_.count);
  const std::string plain = st::detail::to_string(frames.data(), frames.size());
  EXPECT_EQ(st::detail::to_string(frames.data(), frames.size(), st::trace_layout::frames), plain);
  std::string expected_plain;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    expected_plain += (i < 10 ? " " : "") + std::to_string(i) + "# " + st::to_string(frames[i]) + "\n";
  }
  EXPECT_EQ(plain, expected_plain);

  // Each frame's inlined calls on lines of their own before its description; frame 0 has two,
  // the others have theirs where the test program was built with debug information too.
  ASSERT_EQ(frames[0].inlined_calls().size(), 2u);
  std::string expected;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const std::string index = (i < 10 ? " " : "") + std::to_string(i) + "# ";
    expected += index;
    for (const st::inlined_call& call : frames[i].inlined_calls()) {
      expected +=
          call.name +
          (call.file.empty() || call.line == 0 ? "" : " at " + call.file + ":" + std::to_string(call.line)) +
          " (inlined)\n" + std::string(index.size(), ' ');
    }
    expected += st::to_string(frames[i]) + "\n";
  }
  EXPECT_EQ(st::detail::to_string(frames.data(), frames.size(), st::trace_layout::inlined_calls), expected);
}

TEST(lines, an_address_in_no_units_ranges_has_no_file_and_no_line) {
  // GCC gives the unit one range per function, so that the padding between the two lies in
  // none; Clang gives it one range over the whole section, padding included.
  if (std::string(zorvic_test_optimised::compiler()) == "Clang") {
    GTEST_SKIP()
        << "Clang gives the padding to the unit's ranges: no address of the library lies outside them";
  }
  const auto second = reinterpret_cast<std::uintptr_t>(&zorvic_test_optimised::zorvic_test_gap_second);
  const frame padding(reinterpret_cast<const void*>(second - 1));
  EXPECT_EQ(padding.name(), "");
  EXPECT_EQ(padding.source_file(), "");
  EXPECT_EQ(padding.source_line(), 0u);
  EXPECT_TRUE(padding.inlined_calls().empty());
  EXPECT_EQ(st::to_string(padding), hex_of(second - 1) + " in libzorvic_stacktrace_test_optimised.so");
  // The functions on either side have theirs.
  for (const void* f : {reinterpret_cast<const void*>(&zorvic_test_optimised::zorvic_test_gap_first),
                        reinterpret_cast<const void*>(second)}) {
    const frame inside(f);
    EXPECT_EQ(inside.source_file(), zorvic_test_optimised::source_file());
    EXPECT_NE(inside.source_line(), 0u);
  }
}

}  // namespace
