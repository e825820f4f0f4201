// The module side of the stubs: the PLT sections and the dynamic relocations of a file, read
// through libelf; the processor's decoding ties each stub to its slot.
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "detail/posix/plt.hpp"

namespace zorvic {
namespace stacktrace {
namespace detail {
namespace os {
namespace {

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

bool is_plt_section(const char* name) noexcept {
  return name != nullptr && (std::strcmp(name, ".plt") == 0 || std::strcmp(name, ".plt.sec") == 0 ||
                             std::strcmp(name, ".plt.got") == 0 || std::strcmp(name, ".iplt") == 0);
}

// The stubs of one section: entries of its entry size (16 bytes where the header gives less than
// 8, as i386 headers give 4 for 16-byte entries), each holding the processor's jump somewhere.
void decode_plt(const plt_section& section, std::vector<plt_stub>& stubs) {
  const std::size_t entry = section.entry_size >= 8 ? section.entry_size : 16;
  const std::size_t jump = this_processor.jump_size;
  for (std::size_t at = 0; at + entry <= section.size; at += entry) {
    for (std::size_t k = 0; k + jump <= entry; ++k) {
      GElf_Addr slot = 0;
      if (!this_processor.slot_of_jump(section.code + at + k, section.address + at + k, section.got, slot))
        continue;
      stubs.push_back(plt_stub{section.address + at, entry, slot});
      break;
    }
  }
}

// What a relocation puts into a slot that stubs jump through.
enum class slot_target { none, symbol, ifunc };

slot_target relocation_target(unsigned int type) noexcept {
  if (type == this_processor.jump_slot || type == this_processor.global_data) return slot_target::symbol;
  return type == this_processor.irelative ? slot_target::ifunc : slot_target::none;
}

struct slot_value {
  const char* symbol;  // null for an IFUNC
  GElf_Addr resolver;
};

// The word a REL relocation finds at its place (its addend), from the section that holds it.
bool word_at(Elf* elf, GElf_Addr address, GElf_Addr& word) noexcept {
  const int elf_class = gelf_getclass(elf);
  const std::size_t size = elf_class == ELFCLASS32 ? 4 : 8;
  for (Elf_Scn* scn = elf_nextscn(elf, nullptr); scn != nullptr; scn = elf_nextscn(elf, scn)) {
    GElf_Shdr shdr;
    if (gelf_getshdr(scn, &shdr) == nullptr || shdr.sh_type != SHT_PROGBITS) continue;
    if (address < shdr.sh_addr || address - shdr.sh_addr + size > shdr.sh_size) continue;
    Elf_Data* data = elf_getdata(scn, nullptr);
    if (data == nullptr || data->d_buf == nullptr || address - shdr.sh_addr + size > data->d_size)
      return false;
    const char* at = static_cast<const char*>(data->d_buf) + (address - shdr.sh_addr);
    if (size == 4) {
      std::uint32_t w = 0;
      std::memcpy(&w, at, 4);
      word = w;
    } else {
      std::uint64_t w = 0;
      std::memcpy(&w, at, 8);
      word = w;
    }
    return true;
  }
  return false;
}

// Every slot a dynamic relocation fills with a function's address, by its link-time address.
void read_slots(Elf* elf, std::unordered_map<GElf_Addr, slot_value>& slots) {
  for (Elf_Scn* scn = elf_nextscn(elf, nullptr); scn != nullptr; scn = elf_nextscn(elf, scn)) {
    GElf_Shdr shdr;
    if (gelf_getshdr(scn, &shdr) == nullptr || (shdr.sh_type != SHT_RELA && shdr.sh_type != SHT_REL))
      continue;
    Elf_Scn* symtab_scn = elf_getscn(elf, shdr.sh_link);
    GElf_Shdr symtab;
    Elf_Data* relocations = elf_getdata(scn, nullptr);
    Elf_Data* symbols = symtab_scn != nullptr ? elf_getdata(symtab_scn, nullptr) : nullptr;
    if (relocations == nullptr || symbols == nullptr || gelf_getshdr(symtab_scn, &symtab) == nullptr)
      continue;
    const std::size_t count = shdr.sh_entsize != 0 ? shdr.sh_size / shdr.sh_entsize : 0;
    for (std::size_t i = 0; i < count; ++i) {
      GElf_Addr offset = 0;
      GElf_Xword info = 0;
      GElf_Sxword addend = 0;
      bool has_addend = shdr.sh_type == SHT_RELA;
      if (has_addend) {
        GElf_Rela r;
        if (gelf_getrela(relocations, static_cast<int>(i), &r) == nullptr) break;
        offset = r.r_offset;
        info = r.r_info;
        addend = r.r_addend;
      } else {
        GElf_Rel r;
        if (gelf_getrel(relocations, static_cast<int>(i), &r) == nullptr) break;
        offset = r.r_offset;
        info = r.r_info;
      }
      const slot_target target = relocation_target(static_cast<unsigned int>(GELF_R_TYPE(info)));
      if (target == slot_target::none) continue;
      if (target == slot_target::ifunc) {
        GElf_Addr resolver = static_cast<GElf_Addr>(addend);
        if (!has_addend && !word_at(elf, offset, resolver)) continue;
        slots[offset] = slot_value{nullptr, resolver};
        continue;
      }
      GElf_Sym sym;
      const auto index = static_cast<int>(GELF_R_SYM(info));
      if (index == 0 || gelf_getsym(symbols, index, &sym) == nullptr) continue;
      const char* name = elf_strptr(elf, symtab.sh_link, sym.st_name);
      if (name != nullptr && name[0] != '\0') slots[offset] = slot_value{name, 0};
    }
  }
}

}  // namespace

std::vector<linked_stub> linked_stubs(Elf* elf, GElf_Addr bias) {
  std::vector<linked_stub> linked;
  std::size_t names = 0;
  if (elf == nullptr || elf_getshdrstrndx(elf, &names) != 0) return linked;
  std::vector<plt_section> sections;
  GElf_Addr got = 0;
  GElf_Addr got_plt = 0;
  for (Elf_Scn* scn = elf_nextscn(elf, nullptr); scn != nullptr; scn = elf_nextscn(elf, scn)) {
    GElf_Shdr shdr;
    if (gelf_getshdr(scn, &shdr) == nullptr) continue;
    const char* name = elf_strptr(elf, names, shdr.sh_name);
    if (name != nullptr && std::strcmp(name, ".got") == 0) got = shdr.sh_addr;
    if (name != nullptr && std::strcmp(name, ".got.plt") == 0) got_plt = shdr.sh_addr;
    if (shdr.sh_type != SHT_PROGBITS || !is_plt_section(name)) continue;
    Elf_Data* data = elf_getdata(scn, nullptr);
    if (data == nullptr || data->d_buf == nullptr || data->d_size < shdr.sh_size) continue;
    sections.push_back(plt_section{static_cast<const unsigned char*>(data->d_buf),
                                   static_cast<std::size_t>(shdr.sh_size), shdr.sh_addr,
                                   static_cast<std::size_t>(shdr.sh_entsize), 0});
  }
  if (sections.empty() || this_processor.slot_of_jump == nullptr) return linked;
  std::vector<plt_stub> stubs;
  for (plt_section& section : sections) {
    section.got = got_plt != 0 ? got_plt : got;
    decode_plt(section, stubs);
  }
  if (stubs.empty()) return linked;
  std::unordered_map<GElf_Addr, slot_value> slots;
  read_slots(elf, slots);
  for (const plt_stub& stub : stubs) {
    const auto slot = slots.find(stub.slot);
    if (slot == slots.end()) continue;
    linked.push_back(linked_stub{stub.start + bias, stub.start + stub.size + bias, slot->second.symbol,
                                 slot->second.resolver + bias});
  }
  return linked;
}

}  // namespace os
}  // namespace detail
}  // namespace stacktrace
}  // namespace zorvic
