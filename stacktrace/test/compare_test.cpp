// Thousands of addresses inside the functions of the system's libraries (and their PLT stubs),
// resolved by the library and by eu-addr2line -f -i -C: function, file, line and chain of
// inlined calls must agree, up to the differences named below, which the test counts; any other
// difference fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "system_tools.hpp"
#include "zorvic/stacktrace/frame.hpp"
#include "zorvic/stacktrace/symbol_cache.hpp"

namespace {

namespace st = zorvic::stacktrace;
namespace sys = zorvic_test_system;
using st::frame;

// The differences allowed, each for a reason of its own.
enum class difference {
  // Both name the same function, or the tools name none and neither does the library.
  none,
  // Two symbols at the same address (malloc and __libc_malloc): the library names the global one
  // of the symbol table, the tools the one their debug information or lookup prefers.
  alias,
  // A part the compiler split off or specialised (foo.cold, foo.constprop.0, "foo(int) [clone
  // .isra.0]"): the library names its symbol, the tools the function of the debug information.
  clone,
  // A symbol table name with a version ("xdr_uint32_t@GLIBC_2.2.5"): the library drops it.
  version,
  // A PLT stub, which the tools leave unnamed: the library names it after the function its slot
  // is relocated to, as objdump does.
  plt,
};
constexpr int difference_count = 5;
const char* const difference_names[difference_count] = {"same", "alias", "clone", "version suffix",
                                                        "PLT stub"};

// The name without the suffixes of split or specialised parts: " [clone .isra.0]" as the
// demangler writes them, ".constprop.0", ".cold" and the like on plain names.
std::string without_clone_suffixes(std::string name) {
  for (bool again = true; again;) {
    again = false;
    if (name.size() > 1 && name.back() == ']') {
      const std::string::size_type clone = name.rfind(" [clone ");
      if (clone != std::string::npos) {
        name.erase(clone);
        again = true;
        continue;
      }
    }
    const std::string::size_type dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) break;
    std::string suffix = name.substr(dot + 1);
    std::string::size_type kind_dot = dot;
    if (!suffix.empty() && suffix.find_first_not_of("0123456789") == std::string::npos) {
      // ".constprop.0": the kind comes before the number.
      kind_dot = name.rfind('.', dot - 1);
      if (kind_dot == std::string::npos) break;
      suffix = name.substr(kind_dot + 1, dot - kind_dot - 1);
    }
    for (const char* kind : {"constprop", "isra", "part", "cold", "lto_priv"}) {
      if (suffix == kind) {
        name.erase(kind_dot);
        again = true;
        break;
      }
    }
  }
  return name;
}

struct reference {
  std::map<std::uint64_t, std::set<std::string>> names;  // of nm, by address
  std::map<std::uint64_t, std::string> stubs;            // of objdump, by address
};

bool aliases(const reference& ref, const std::string& a, const std::string& b) {
  for (const auto& at : ref.names) {
    if (at.second.count(a) != 0 && at.second.count(b) != 0) return true;
  }
  return false;
}

// How the library's name of the function at `offset` differs from the tools', or false for a
// difference not allowed.
bool name_difference(const reference& ref, std::uint64_t offset, const std::string& ours,
                     const std::string& tools, difference& why) {
  const std::string unsplit = without_clone_suffixes(ours);
  if (ours == tools) {
    why = difference::none;
  } else if (tools.empty() && ref.stubs.count(offset - 2) != 0 && ours.size() > 4 &&
             ours.compare(ours.size() - 4, 4, "@plt") == 0) {
    why = difference::plt;
  } else if (unsplit != ours && (unsplit == tools || aliases(ref, unsplit, tools))) {
    why = difference::clone;
  } else if (tools.find('@') != std::string::npos && tools.substr(0, tools.find('@')) == ours) {
    why = difference::version;
  } else if (!ours.empty() && !tools.empty() && aliases(ref, ours, tools)) {
    why = difference::alias;
  } else {
    return false;
  }
  return true;
}

struct tally {
  int addresses = 0;
  int by_difference[difference_count] = {};
  int inlined = 0;  // addresses in inlined code: the library's frame is the tools' outermost entry
  int repeats = 0;  // chains in which the tools repeat a function, compared without the repeat
  int failures = 0;
};

// The tools' chain of inlined calls, innermost first, without its outermost entry (the frame's
// own); with `collapse`, a function listed twice in a row is kept once.
sys::tool_answer tools_chain(const sys::tool_answer& answer, bool collapse) {
  sys::tool_answer chain;
  for (std::size_t k = 0; k + 1 < answer.size(); ++k) {
    if (collapse && !chain.empty() && chain.back().function == answer[k].function) continue;
    chain.push_back(answer[k]);
  }
  return chain;
}

bool same_chain(const std::vector<st::inlined_call>& chain, const sys::tool_answer& expected) {
  if (chain.size() != expected.size()) return false;
  for (std::size_t k = 0; k < chain.size(); ++k) {
    if (chain[k].name != expected[k].function || chain[k].file != sys::normalised(expected[k].file) ||
        chain[k].line != expected[k].line) {
      return false;
    }
  }
  return true;
}

void compare_one(const reference& ref, std::uint64_t offset, const frame& f, const sys::tool_answer& answer,
                 tally& t) {
  ++t.addresses;
  std::string problem;
  difference why = difference::none;
  const std::string name = f.name();
  if (!name_difference(ref, offset, name, answer.back().function, why)) {
    problem += " function '" + name + "' against '" + answer.back().function + "';";
  } else {
    ++t.by_difference[static_cast<int>(why)];
  }
  const std::string file = sys::normalised(answer.back().file);
  if (f.source_file() != (answer.back().file.empty() ? std::string() : file) ||
      f.source_line() != answer.back().line) {
    problem += " position " + f.source_file() + ":" + std::to_string(f.source_line()) + " against " + file +
               ":" + std::to_string(answer.back().line) + ";";
  }
  // Where the debug information has no inlined call between them, the tools may list a
  // function twice in a row (they follow a lexical block's origin into the function's abstract
  // instance): the library lists it once.
  const sys::tool_answer expected = tools_chain(answer, false);
  const std::vector<st::inlined_call> chain = f.inlined_calls();
  const bool repeated = !same_chain(chain, expected) && same_chain(chain, tools_chain(answer, true));
  if (!same_chain(chain, expected) && !repeated) {
    problem += " chain of " + std::to_string(chain.size()) + " inlined calls against " +
               std::to_string(expected.size()) + (chain.empty() ? "" : ", innermost " + chain[0].name) + ";";
  }
  t.inlined += expected.empty() ? 0 : 1;
  t.repeats += repeated ? 1 : 0;
  if (problem.empty()) return;
  ++t.failures;
  if (t.failures <= 20) {
    char at[32];
    std::snprintf(at, sizeof at, "0x%" PRIx64, offset);
    ADD_FAILURE() << at << ":" << problem;
  }
}

// Addresses inside the functions with a size: each function's first byte and one more of it,
// chosen by a fixed seed, so that every run takes the same ones; and the PLT stubs.
std::vector<std::uint64_t> addresses_of(const sys::loaded_library& library, const reference& ref,
                                        std::size_t wanted) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> functions = sys::sized_functions(library);
  std::mt19937_64 random(29);
  std::shuffle(functions.begin(), functions.end(), random);
  std::set<std::uint64_t> offsets;
  for (const auto& function : functions) {
    if (offsets.size() >= wanted) break;
    offsets.insert(function.first);
    offsets.insert(function.first + random() % function.second);
  }
  std::size_t stubs = 0;
  for (const auto& stub : ref.stubs) {
    if (stubs++ == 40) break;
    offsets.insert(stub.first + 2);
  }
  return {offsets.begin(), offsets.end()};
}

class against_eu_addr2line : public ::testing::TestWithParam<std::pair<const char*, std::size_t>> {};

TEST_P(against_eu_addr2line, functions_files_lines_and_inlined_calls_agree) {
  for (const char* tool : {"eu-addr2line", "eu-readelf", sys::nm_tool, sys::objdump_tool}) {
    if (!sys::tool_installed(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  const sys::loaded_library library = sys::load_library(GetParam().first);
  if (!library.loaded) GTEST_SKIP() << GetParam().first << " is not installed";
  const reference ref{sys::names_by_address(library), sys::plt_stubs(library)};
  const std::vector<std::uint64_t> offsets = addresses_of(library, ref, GetParam().second);
  ASSERT_GT(offsets.size(), 100u);
  const std::vector<sys::tool_answer> answers = sys::ask_eu_addr2line(library.path, offsets);
  ASSERT_EQ(answers.size(), offsets.size());
  const st::symbol_cache cache;
  tally t;
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    ASSERT_FALSE(answers[i].empty());
    compare_one(ref, offsets[i], frame(reinterpret_cast<const void*>(library.base + offsets[i])), answers[i],
                t);
  }
  std::printf(
      "%s (%s debug information): %d addresses, %d in inlined code (%d with a repeat in the tools' chain);",
      library.path.c_str(), library.debug_file.empty() ? "no separate" : "separate", t.addresses, t.inlined,
      t.repeats);
  for (int d = 0; d < difference_count; ++d) std::printf(" %s %d;", difference_names[d], t.by_difference[d]);
  std::printf(" other differences %d\n", t.failures);
  EXPECT_EQ(t.failures, 0);
}

INSTANTIATE_TEST_SUITE_P(
    system_libraries, against_eu_addr2line,
    ::testing::Values(std::make_pair("libc.so.6", 1500), std::make_pair("libm.so.6", 800),
                      std::make_pair("libstdc++.so.6", 800), std::make_pair("libz.so.1", 300),
                      std::make_pair("libxml2.so.2", 800)),
    [](const auto& info) {
      std::string name = info.param.first;
      std::replace_if(
          name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
      return name;
    });

}  // namespace
