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

bool is_plt_section(const char* name) noexcept {
  return name != nullptr && (std::strcmp(name, ".plt") == 0 || std::strcmp(name, ".plt.sec") == 0 ||
                             std::strcmp(name, ".plt.got") == 0 || std::strcmp(name, ".iplt") == 0);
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
    sections.push_back(plt_section{static_cast<const unsigned char*>(data->d_buf), shdr.sh_size, shdr.sh_addr,
                                   static_cast<std::size_t>(shdr.sh_entsize), 0});
  }
  if (sections.empty()) return linked;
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
