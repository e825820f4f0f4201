// i386 stubs: every entry holds one indirect jump through its slot, "ff a3 disp32"
// (jmp *disp(%ebx)) in position-independent code, where %ebx holds the address of .got.plt, or
// "ff 25 addr32" (jmp *addr) in an executable that is not; an endbr32 may come first. The first
// entry of .plt, whose slot has no relocation, names nothing.
#include <elf.h>

#include <cstdint>
#include <cstring>

#include "detail/posix/plt.hpp"

namespace zorvic {
namespace stacktrace {
namespace detail {
namespace os {

void decode_plt(const plt_section& section, std::vector<plt_stub>& stubs) {
  // .plt entries are 16 bytes whatever the section header says (it often gives 4), .plt.got
  // ones 8 (16 with endbr32).
  const std::size_t entry = section.entry_size >= 8 ? section.entry_size : 16;
  constexpr std::size_t jump_size = 6;
  for (std::size_t at = 0; at + entry <= section.size; at += entry) {
    const unsigned char* code = section.code + at;
    for (std::size_t k = 0; k + jump_size <= entry; ++k) {
      if (code[k] != 0xff || (code[k + 1] != 0xa3 && code[k + 1] != 0x25)) continue;
      std::uint32_t operand = 0;
      std::memcpy(&operand, code + k + 2, sizeof operand);
      const GElf_Addr slot =
          code[k + 1] == 0xa3 ? static_cast<std::uint32_t>(section.got + operand) : operand;
      stubs.push_back(plt_stub{section.address + at, entry, slot});
      break;
    }
  }
}

slot_target relocation_target(unsigned int type) noexcept {
  switch (type) {
    case R_386_JMP_SLOT:
    case R_386_GLOB_DAT:
      return slot_target::symbol;
    case R_386_IRELATIVE:
      return slot_target::ifunc;
    default:
      return slot_target::none;
  }
}

}  // namespace os
}  // namespace detail
}  // namespace stacktrace
}  // namespace zorvic
