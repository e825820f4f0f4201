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
namespace {

bool ebx_relative_or_absolute_jump(const unsigned char* code, GElf_Addr, GElf_Addr got, GElf_Addr& slot) {
  if (code[0] != 0xff || (code[1] != 0xa3 && code[1] != 0x25)) return false;
  std::uint32_t operand = 0;
  std::memcpy(&operand, code + 2, sizeof operand);
  slot = code[1] == 0xa3 ? static_cast<std::uint32_t>(got + operand) : operand;
  return true;
}

}  // namespace

const plt_processor this_processor = {R_386_JMP_SLOT, R_386_GLOB_DAT, R_386_IRELATIVE, 6,
                                      &ebx_relative_or_absolute_jump};

}  // namespace os
}  // namespace detail
}  // namespace stacktrace
}  // namespace zorvic
