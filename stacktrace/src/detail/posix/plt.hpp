// The stubs of a module's procedure linkage table, each with the slot of the global offset table
// it jumps through, found by decoding the stubs' code: the relocation of that slot names the
// function the stub calls. The decoding is the processor's (plt_<processor>.cpp, one chosen by
// CMake); where none is written, no stub is found and PLT addresses stay unnamed.
#ifndef ZORVIC_STACKTRACE_SRC_DETAIL_POSIX_PLT_HPP
#define ZORVIC_STACKTRACE_SRC_DETAIL_POSIX_PLT_HPP

#include <gelf.h>

#include <cstddef>
#include <vector>

namespace zorvic {
namespace stacktrace {
namespace detail {
namespace os {

// Link-time addresses (as the file's headers give them).
struct plt_stub {
  GElf_Addr start;
  GElf_Addr size;
  GElf_Addr slot;  // the address of the global offset table entry the stub jumps through
};

// A section of stubs (.plt, .plt.sec, .plt.got, ...) as the file has it.
struct plt_section {
  const unsigned char* code;
  std::size_t size;
  GElf_Addr address;
  std::size_t entry_size;  // the section header's entry size, 0 when it gives none
  GElf_Addr got;           // the address of .got.plt (or .got), the base of i386 PIC stubs
};

// post: the stubs found in `section` are appended to `stubs`. Throws only std::bad_alloc.
void decode_plt(const plt_section& section, std::vector<plt_stub>& stubs);

// What a dynamic relocation of the processor puts into a slot that stubs jump through.
enum class slot_target {
  none,    // not a slot of a stub
  symbol,  // the address of the relocation's symbol (a jump slot, or a global-data slot)
  ifunc,   // the function an IFUNC resolver returns: the resolver is at the addend
};
slot_target relocation_target(unsigned int type) noexcept;

// A stub of a loaded module with what its slot is relocated to (absolute addresses).
struct linked_stub {
  GElf_Addr start;
  GElf_Addr end;
  const char* symbol;  // the symbol the stub calls, in the file's string table; null for an IFUNC
  GElf_Addr resolver;  // for an IFUNC: its resolver, where the module's symbol of that IFUNC is
};

// The stubs of the file `elf`, loaded `bias` above its link-time addresses, whose slots its
// dynamic relocations name. Throws only std::bad_alloc.
std::vector<linked_stub> linked_stubs(Elf* elf, GElf_Addr bias);

}  // namespace os
}  // namespace detail
}  // namespace stacktrace
}  // namespace zorvic

#endif  // ZORVIC_STACKTRACE_SRC_DETAIL_POSIX_PLT_HPP
