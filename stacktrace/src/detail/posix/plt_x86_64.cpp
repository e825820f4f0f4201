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
namespace {

constexpr std::size_t jump_size = 6;

bool rip_relative_jump(const unsigned char* code, GElf_Addr address, GElf_Addr, GElf_Addr& slot) {
  if (code[0] != 0xff || code[1] != 0x25) return false;
  std::int32_t displacement = 0;
  std::memcpy(&displacement, code + 2, sizeof displacement);
  slot = address + jump_size + static_cast<GElf_Addr>(std::int64_t{displacement});
  return true;
}

}  // namespace

const plt_processor this_processor = {R_X86_64_JUMP_SLOT, R_X86_64_GLOB_DAT, R_X86_64_IRELATIVE, jump_size,
                                      &rip_relative_jump};

}  // namespace os
}  // namespace detail
}  // namespace stacktrace
}  // namespace zorvic
