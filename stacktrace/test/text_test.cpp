// White-box: the symbol engine is replaced by a table, to pin down the layout of the text, the
// splitting of names, the fallbacks and the lifetime of connections.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <locale>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "detail/connection.hpp"
#include "detail/os.hpp"
#include "detail/trace_text.hpp"
#include "fake_engine.hpp"
#include "zorvic/stacktrace/frame.hpp"

namespace {

namespace st = zorvic::stacktrace;
namespace os = zorvic::stacktrace::detail::os;
using st::frame;
using namespace zorvic_test_fake;

const std::string long_name = "ns::" + std::string(300, 'f') + "()";

// Each test gets its own engine_ with the tables below. Tests go on changing it after SetUp (stack
// left, whether it opens, further tables) and read its counters back, so what is installed has to
// be this very object.
class text : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before the fake goes in; the other way round, TearDown would put the fake back.
    saved_ = os::current;
    // Matching is by exact address: 0x1001 finds nothing, which lets a test tell a lookup at the
    // address from one a byte before it. 0x3000 and 0xABCD are left out of both tables, for frames
    // of which nothing is known.
    engine_.names = {
        {0x1000, "app!main"},          // module and function
        {0x2000, "app"},               // module only: no function part
        {0x4000, "app!" + long_name},  // longer than any first buffer
        {0x5000, "app!operator!=(a, b)"},
        {0x6000, "app!helper"},
        {0x8000, "!lonely"},  // a function but no module
    };
    engine_.sources = {
        {0x1000, {"c:\\app\\main.src", 12}},
        {0x2000, {"c:\\app\\util.src", 0}},  // line 0 counts as no line
        {0x5000, {"", 7}},                   // no file counts as no line
        {0x7000, {"orphan.src", 3}},         // a line but no symbol or module
    };
    install_fake(engine_);
  }
  void TearDown() override {
    os::current = saved_;
    fake = nullptr;
    std::locale::global(locale_);
  }
  fake_engine engine_;

 private:
  os::calls saved_{};
  // Default construction copies the global locale of that moment, so TearDown can undo a test that
  // replaced it, even one that failed halfway.
  std::locale locale_;
};

// Later bangs belong to the function, or "operator!=" would be cut; text without a bang is a
// module alone.
TEST_F(text, split_at_the_first_bang) {
  struct {
    const char* full;
    const char* module;
    const char* function;
  } const cases[] = {
      {"app!main", "app", "main"},
      {"app", "app", ""},
      {"app!", "app", ""},
      {"!main", "", "main"},
      {"app!operator!=", "app", "operator!="},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.full);
    const auto parts = st::detail::split_symbol_name(c.full);
    EXPECT_EQ(parts.module, c.module);
    EXPECT_EQ(parts.function, c.function);
  }
}

TEST_F(text, frame_descriptions_and_lookups) {
  struct {
    std::uintptr_t address;
    std::string description, name, file;
    unsigned line;
  } const cases[] = {
      {0x1000, "main at c:\\app\\main.src:12", "main", "c:\\app\\main.src", 12},
      {0x2000, hex8_or_16(0x2000) + " in app", "", "c:\\app\\util.src", 0},
      {0x3000, hex8_or_16(0x3000), "", "", 0},
      {0x4000, long_name + " in app", long_name, "", 0},
      {0x5000, "operator!=(a, b) in app", "operator!=(a, b)", "", 7},
      {0x6000, "helper in app", "helper", "", 0},
      {0x7000, hex8_or_16(0x7000) + " at orphan.src:3", "", "orphan.src", 3},
      {0x8000, "lonely", "lonely", "", 0},
      {0xABCD, hex8_or_16(0xABCD), "", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    const frame f(at(c.address));
    EXPECT_EQ(st::to_string(f), c.description);
    EXPECT_EQ(f.name(), c.name);
    EXPECT_EQ(f.source_file(), c.file);
    EXPECT_EQ(f.source_line(), c.line);
  }
}

TEST_F(text, captured_return_addresses_are_looked_up_one_byte_back_and_shown_as_captured) {
  using kind = frame::address_kind;
  // The same address appears with several kinds to show that the kind alone decides: 0x1000 is
  // main when given or interrupted, but as a return address it is looked up at 0x0FFF. Where no
  // name is found, the text shows 0x1001 and not the 0x1000 that was searched.
  struct {
    std::uintptr_t address;
    kind how;
    std::string description;
    unsigned line;
  } const cases[] = {
      {0x1001, kind::return_address, "main at c:\\app\\main.src:12", 12},
      {0x1000, kind::interrupted, "main at c:\\app\\main.src:12", 12},
      {0x1000, kind::given, "main at c:\\app\\main.src:12", 12},
      {0x1000, kind::return_address, hex8_or_16(0x1000), 0},  // 0x0FFF is nobody's
      {0x1001, kind::given, hex8_or_16(0x1001), 0},
      {0x2001, kind::return_address, hex8_or_16(0x2001) + " in app", 0},
      {0x3001, kind::return_address, hex8_or_16(0x3001), 0},
  };
  std::vector<frame> frames;
  std::string expected_text;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    const frame f(at(c.address), c.how);
    EXPECT_EQ(f.address(), at(c.address));
    EXPECT_EQ(st::to_string(f), c.description);
    EXPECT_EQ(f.source_line(), c.line);
    expected_text += " " + std::to_string(frames.size()) + "# " + c.description + "\n";
    frames.push_back(f);
  }
  EXPECT_EQ(st::detail::to_string(frames.data(), frames.size()), expected_text);
  // The kind is part of a frame's identity, as the same address can lead to different lookups.
  EXPECT_NE(frame(at(0x1001), kind::return_address), frame(at(0x1001)));
  EXPECT_EQ(frame(at(0x1001), kind::return_address), frame(at(0x1001), kind::return_address));
}

TEST_F(text, the_inlined_calls_layout_lists_each_frames_chain_before_its_own_line) {
  engine_.inlined = {
      {0x1000, {{"inner", "inner.h", 3}, {"middle", "", 0}}},  // the middle one without a position
  };
  // Chains sit at indices 1 and 11, so both index widths are covered. Either way the index takes
  // four characters, " 1# " or "11# ", which is the indent of the chain's further lines.
  std::vector<frame> frames(12, frame(at(0x6000)));
  frames[1] = frame(at(0x1000));
  frames[11] = frame(at(0x1000));
  std::string expected;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const std::string index = (i < 10 ? " " : "") + std::to_string(i) + "# ";
    if (frames[i].address() == at(0x1000)) {
      expected += index + "inner at inner.h:3 (inlined)\n" + "    middle (inlined)\n" +
                  "    main at c:\\app\\main.src:12\n";
    } else {
      expected += index + "helper in app\n";
    }
  }
  EXPECT_EQ(st::detail::to_string(frames.data(), frames.size(), st::trace_layout::inlined_calls), expected);
  // The default layout and the frame's own text are as without inlined calls.
  EXPECT_EQ(st::to_string(frames[1]), "main at c:\\app\\main.src:12");
  // Leaving out the layout argument means no chains, even though the engine has one for this
  // address.
  EXPECT_EQ(st::detail::to_string(frames.data(), 2), " 0# helper in app\n 1# main at c:\\app\\main.src:12\n");
  const std::vector<st::inlined_call> chain = frames[1].inlined_calls();
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0].name, "inner");
  EXPECT_EQ(chain[1].line, 0u);
  EXPECT_TRUE(frame(at(0x6000)).inlined_calls().empty());
}

TEST_F(text, too_little_stack_falls_back_to_the_symbol_table_then_to_the_address) {
  // A second table with a different name for 0x1000, so that the text tells which source answered.
  engine_.dynamic_names = {{0x1000, "app!main_from_the_symbol_table"}, {0x2000, "app"}};
  struct {
    std::size_t stack_left;
    int sessions;  // opened by the call
    std::string main_text, module_only_text;
  } const cases[] = {
      {st::detail::engine_stack, 1, "main at c:\\app\\main.src:12", hex8_or_16(0x2000) + " in app"},
      {st::detail::engine_stack - 1, 0, "main_from_the_symbol_table in app", hex8_or_16(0x2000) + " in app"},
      {st::detail::symbol_table_stack, 0, "main_from_the_symbol_table in app",
       hex8_or_16(0x2000) + " in app"},
      {st::detail::symbol_table_stack - 1, 0, hex8_or_16(0x1000), hex8_or_16(0x2000)},
      {0, 0, hex8_or_16(0x1000), hex8_or_16(0x2000)},
      // A stack of unknown bounds: only what needs little stack.
      {os::unknown_stack, 0, "main_from_the_symbol_table in app", hex8_or_16(0x2000) + " in app"},
  };
  // Both limits are inclusive, hence the rows at each limit and one below it. Under engine_stack
  // no session is opened and the file and line are lost; under symbol_table_stack the module goes
  // too, leaving the bare address.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stack_left);
    engine_.stack_left = c.stack_left;
    engine_.opened = engine_.closed = 0;
    const frame frames[] = {frame(at(0x1000)), frame(at(0x2000))};
    EXPECT_EQ(st::detail::to_string(frames, 2), " 0# " + c.main_text + "\n 1# " + c.module_only_text + "\n");
    // Checked before the single-frame calls that follow, since those open sessions of their own.
    EXPECT_EQ(engine_.opened, c.sessions);
    EXPECT_EQ(engine_.closed, c.sessions);
    EXPECT_EQ(st::to_string(frames[0]), c.main_text);
    EXPECT_EQ(frames[0].source_line(), c.sessions != 0 ? 12u : 0u);
  }
}

TEST_F(text, trace_layout_pads_indices_below_ten) {
  // Thirteen frames cross from index 9 to 10, where the leading space goes away.
  std::vector<frame> frames(13, frame(at(0x2000)));
  frames[3] = frame(at(0x1000));
  std::string expected;
  for (int i = 0; i < 13; ++i) {
    expected += (i < 10 ? " " : "") + std::to_string(i) + "# " +
                (i == 3 ? std::string("main at c:\\app\\main.src:12") : hex8_or_16(0x2000) + " in app") +
                "\n";
  }
  EXPECT_EQ(st::detail::to_string(frames.data(), frames.size()), expected);
  EXPECT_EQ(st::detail::to_string(frames.data(), 0), "");
  // A null pointer is fine as long as the count is zero.
  EXPECT_EQ(st::detail::to_string(nullptr, 0), "");
}

// Five frames share one connection, and an empty trace still opens one. The counters are reset
// before each call, so a leak or a second session in one cannot be hidden by another.
TEST_F(text, every_call_opens_and_closes_one_connection) {
  const std::vector<frame> frames(5, frame(at(0x1000)));
  const frame f(at(0x1000));
  struct {
    const char* call;
    std::function<void()> run;
  } const calls[] = {
      {"trace text", [&] { st::detail::to_string(frames.data(), frames.size()); }},
      {"empty trace text", [&] { st::detail::to_string(frames.data(), 0); }},
      {"frame text", [&] { st::to_string(f); }},
      {"name", [&] { f.name(); }},
      {"source_file", [&] { f.source_file(); }},
      {"source_line", [&] { f.source_line(); }},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.call);
    engine_.opened = engine_.closed = 0;
    c.run();
    EXPECT_EQ(engine_.opened, 1);
    EXPECT_EQ(engine_.closed, 1);
  }
}

// Without a session not even the address is printed, unlike the case of too little stack, which
// falls back to it. A failed open must not be followed by a close, so closed stays 0.
TEST_F(text, engine_unavailable_gives_empty_texts_and_line_zero) {
  engine_.can_open = false;
  const std::vector<frame> frames(3, frame(at(0x1000)));
  for (const std::uintptr_t a : {0x1000u, 0x2000u, 0xABCDu}) {
    SCOPED_TRACE(a);
    const frame f(at(a));
    EXPECT_EQ(f.name(), "");
    EXPECT_EQ(f.source_file(), "");
    EXPECT_EQ(f.source_line(), 0u);
    EXPECT_EQ(st::to_string(f), "");
  }
  EXPECT_EQ(st::detail::to_string(frames.data(), frames.size()), "");
  EXPECT_EQ(engine_.closed, 0);
}

TEST_F(text, addresses_are_zero_padded_upper_case_hex) {
  struct {
    std::uintptr_t address;
    const char* i386;
    const char* x86_64;
  } const cases[] = {
      {0x0, "0x00000000", "0x0000000000000000"},
      {0xABCD, "0x0000ABCD", "0x000000000000ABCD"},
      {0x89abcdef, "0x89ABCDEF", "0x0000000089ABCDEF"},
      {UINTPTR_MAX, "0xFFFFFFFF", "0xFFFFFFFFFFFFFFFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x86_64);
    // Starting from a non-empty string shows that the address is appended and what was there is
    // kept.
    std::string out = "|";
    st::detail::append_address(out, at(c.address));
    EXPECT_EQ(out, std::string("|") + (sizeof(void*) == 4 ? c.i386 : c.x86_64));
  }
}

// Each character of the grouping is a group size counted from the right, and the last one repeats:
// "\3\2" turns 1234567 into 12'34'567.
struct punct : std::numpunct<char> {
  punct(std::string grouping, char sep) : grouping_(std::move(grouping)), sep_(sep) {}
  char do_thousands_sep() const override { return sep_; }
  std::string do_grouping() const override { return grouping_; }
  std::string grouping_;
  char sep_;
};

TEST_F(text, decimal_grouping_matches_the_streams_of_the_locale) {
  // The entry with a zero byte needs its explicit length, as the literal alone would end there.
  // The 0x7f entries are CHAR_MAX where char is signed, which ends grouping: "\3\x7f" gives
  // 1234'567.
  const std::string groupings[] = {"",       "\3",   "\1",  "\1\2", "\3\2", std::string("\2\0", 2),
                                   "\3\x7f", "\x7f", "\xff"};
  const unsigned long long values[] = {0, 7, 12, 123, 1000, 1234, 99999, 1234567, 4294967295ull, ULLONG_MAX};
  for (const auto& g : groupings) {
    // The locale owns the facet and deletes it with its last copy, so the bare new does not leak.
    const std::locale loc(std::locale::classic(), new punct(g, '\''));
    const st::detail::number_format format{g, '\''};
    for (const auto v : values) {
      // The stream is the reference here, so no expected text is worked out by hand for the odd
      // groupings.
      std::ostringstream expected;
      expected.imbue(loc);
      expected << v;
      SCOPED_TRACE(testing::Message() << "grouping size " << g.size() << " value " << v);
      std::string out;
      st::detail::append_decimal(out, v, format);
      EXPECT_EQ(out, expected.str());
    }
  }
}

TEST_F(text, global_locale_groups_index_and_line) {
  std::locale::global(std::locale(std::locale::classic(), new punct("\1", '.')));
  std::vector<frame> frames(11, frame(at(0x1000)));
  const std::string text = st::detail::to_string(frames.data(), frames.size());
  EXPECT_NE(text.find(" 9# main at c:\\app\\main.src:1.2\n1.0# main at c:\\app\\main.src:1.2\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(st::to_string(frames[0]), "main at c:\\app\\main.src:1.2");

  std::locale::global(std::locale(std::locale::classic(), new punct("\3", ',')));
  // 1001 frames so that the last index is 1000, the first that groups of three split.
  std::vector<frame> many(1001, frame(at(0xABCD)));
  const std::string long_text = st::detail::to_string(many.data(), many.size());
  EXPECT_NE(long_text.find("\n999# " + hex8_or_16(0xABCD) + "\n1,000# " + hex8_or_16(0xABCD) + "\n"),
            std::string::npos)
      << long_text.substr(long_text.size() - 60);
  // Holds the text to its reservation: at least reserved_per_frame characters of capacity for each
  // frame.
  EXPECT_GE(long_text.capacity(), 1001 * st::detail::reserved_per_frame);
}

}  // namespace
