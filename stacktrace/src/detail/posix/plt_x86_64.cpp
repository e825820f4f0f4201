// x86_64 stubs: every entry holds one indirect jump through its slot, relative to the next
// instruction: "ff 25 disp32" (jmp *disp(%rip)), after an endbr64 and with a bnd prefix
// ("f3 0f 1e fa f2 ff 25 disp32") where the module was built for indirect-branch tracking. The
// lazy entries of such a module (.plt beside .plt.sec) push and jump to the resolver instead and
// name nothing; so does the first entry of .plt, whose slot has no relocation.
#include <elf.h>

#include <cstdint>
#include <cstring>

#include "detail/posix/plt.hpp"

namespace zorvic {
namespace stacktrace {
namespace detail {
namespace os {

void decode_plt(const plt_section& section, std::vector<plt_stub>& stubs) {
  // .plt and .plt.sec entries are 16 bytes, .plt.got ones 8 (16 with endbr64).
  const std::size_t entry = section.entry_size >= 8 ? section.entry_size : 16;
  constexpr std::size_t jump_size = 6;
  for (std::size_t at = 0; at + entry <= section.size; at += entry) {
    const unsigned char* code = section.code + at;
    for (std::size_t k = 0; k + jump_size <= entry; ++k) {
      if (code[k] != 0xff || code[k + 1] != 0x25) continue;
      std::int32_t displacement = 0;
      std::memcpy(&displacement, code + k + 2, sizeof displacement);
      const GElf_Addr next = section.address + at + k + jump_size;
      stubs.push_back(
          plt_stub{section.address + at, entry, next + static_cast<GElf_Addr>(std::int64_t{displacement})});
      break;
    }
  }
}

slot_target relocation_target(unsigned int type) noexcept {
  switch (type) {
    case R_X86_64_JUMP_SLOT:
    case R_X86_64_GLOB_DAT:
      return slot_target::symbol;
    case R_X86_64_IRELATIVE:
      return slot_target::ifunc;
    default:
      return slot_target::none;
  }
}

}  // namespace os
}  // namespace detail
}  // namespace stacktrace
}  // namespace zorvic
