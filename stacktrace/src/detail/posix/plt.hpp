// The stubs of a module's procedure linkage table, each with the slot of the global offset table
// it jumps through, found by decoding the stubs' code: the relocation of that slot names the
// function the stub calls. What a stub's jump looks like is the processor's (plt_<processor>.cpp,
// one chosen by CMake); where it is not written, no stub is found and PLT addresses stay unnamed.
#ifndef ZORVIC_STACKTRACE_SRC_DETAIL_POSIX_PLT_HPP
#define ZORVIC_STACKTRACE_SRC_DETAIL_POSIX_PLT_HPP

#include <gelf.h>

#include <cstddef>
#include <vector>

namespace zorvic {
namespace stacktrace {
namespace detail {
namespace os {

// What the stubs of a processor look like and which relocations fill their slots; each
// processor's file (plt_<processor>.cpp) defines it.
struct plt_processor {
  unsigned int jump_slot;  // the relocation types of a slot that holds a function's address
  unsigned int global_data;
  unsigned int irelative;  // of a slot that holds what an IFUNC's resolver returns (its addend)
  std::size_t jump_size;   // the bytes of the indirect jump through a slot
  // True, with the slot, when the bytes at `code` (link-time address `address`, jump_size bytes
  // readable) are an indirect jump through a slot; null where stubs are not decoded.
  bool (*slot_of_jump)(const unsigned char* code, GElf_Addr address, GElf_Addr got, GElf_Addr& slot);
};
extern const plt_processor this_processor;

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
