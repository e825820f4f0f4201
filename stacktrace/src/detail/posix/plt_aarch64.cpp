// AArch64 stubs: every entry loads its slot's address in two steps and branches to what the
// slot holds: "adrp x16, page" then "ldr x17, [x16, #offset]" (then "add x16, x16, #offset" and
// "br x17"). The first entry of .plt (a header of two entries that pushes and jumps to the
// resolver) loads a slot without a relocation and names nothing.
#include <elf.h>

#include <cstdint>
#include <cstring>

#include "detail/posix/plt.hpp"

namespace zorvic {
namespace stacktrace {
namespace detail {
namespace os {
namespace {

std::uint32_t instruction_at(const unsigned char* code) noexcept {
  std::uint32_t word = 0;
  std::memcpy(&word, code, sizeof word);  // little-endian, as the processor runs here
  return word;
}

bool adrp_ldr_pair(const unsigned char* code, GElf_Addr address, GElf_Addr, GElf_Addr& slot) {
  const std::uint32_t adrp = instruction_at(code);
  const std::uint32_t ldr = instruction_at(code + 4);
  // adrp x16, #page: op 1, immlo in bits 29-30, immhi in bits 5-23, destination x16.
  if ((adrp & 0x9f00001fu) != 0x90000010u) return false;
  // ldr x17, [x16, #imm12 * 8]: the unsigned-offset 64-bit load, base x16, destination x17.
  if ((ldr & 0xffc003ffu) != 0xf9400211u) return false;
  const std::uint64_t pages = (((adrp >> 5) & 0x7ffffu) << 2) | ((adrp >> 29) & 0x3u);  // 21 bits
  const std::int64_t signed_pages = static_cast<std::int64_t>(pages << 43) >> 43;       // sign-extended
  const GElf_Addr page = (address & ~GElf_Addr{0xfff}) + static_cast<GElf_Addr>(signed_pages * 4096);
  slot = page + ((ldr >> 10) & 0xfffu) * 8;
  return true;
}

}  // namespace

const plt_processor this_processor = {R_AARCH64_JUMP_SLOT, R_AARCH64_GLOB_DAT, R_AARCH64_IRELATIVE, 8,
                                      &adrp_ldr_pair};

}  // namespace os
}  // namespace detail
}  // namespace stacktrace
}  // namespace zorvic
