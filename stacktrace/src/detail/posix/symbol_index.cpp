#include "detail/posix/symbol_index.hpp"

#include <algorithm>
#include <cstring>

#include "detail/posix/plt.hpp"
#include "zorvic/demangle.hpp"

namespace zorvic {
namespace stacktrace {
namespace detail {
namespace os {

std::string shown_name(const char* symbol, bool demangle) {
  // Mangled names never hold an '@'.
  const char* at = std::strchr(symbol, '@');
  const std::string plain = at == nullptr || at == symbol ? std::string(symbol) : std::string(symbol, at);
  return demangle && plain.compare(0, 2, "_Z") == 0 ? zorvic::demangle(plain.c_str()) : plain;
}

namespace {

int rank_of(unsigned char binding) noexcept {
  switch (binding) {
    case STB_GLOBAL:
    case STB_GNU_UNIQUE:
      return 0;
    case STB_WEAK:
      return 1;
    default:
      return 2;
  }
}

// Symbols that name code or data at an address; sections, files, thread-local variables and
// undefined or absolute symbols do not.
bool names_an_address(const GElf_Sym& sym, GElf_Word shndx, const char* name) noexcept {
  const unsigned char type = GELF_ST_TYPE(sym.st_info);
  if (type == STT_SECTION || type == STT_FILE || type == STT_TLS) return false;
  if (shndx == SHN_UNDEF || shndx == SHN_ABS || shndx == static_cast<GElf_Word>(-1)) return false;
  return name != nullptr && name[0] != '\0';
}

// The end (absolute) of section `shndx` of `elf`, or the largest address when it cannot be read.
Dwarf_Addr section_end(Elf* elf, GElf_Word shndx, Dwarf_Addr bias) noexcept {
  GElf_Shdr shdr;
  Elf_Scn* scn = elf != nullptr ? elf_getscn(elf, shndx) : nullptr;
  if (scn == nullptr || gelf_getshdr(scn, &shdr) == nullptr) return ~Dwarf_Addr{0};
  return shdr.sh_addr + shdr.sh_size + bias;
}

}  // namespace

symbol_index::symbol_index(Dwfl_Module* module) {
  const int count = dwfl_module_getsymtab(module);
  if (count > 0) entries_.reserve(static_cast<std::size_t>(count));
  for (int i = 1; i < count; ++i) {
    GElf_Sym sym;
    GElf_Addr address = 0;
    GElf_Word shndx = 0;
    Elf* elf = nullptr;
    Dwarf_Addr bias = 0;
    const char* name = dwfl_module_getsym_info(module, i, &sym, &address, &shndx, &elf, &bias);
    if (!names_an_address(sym, shndx, name)) continue;
    const bool sizeless = sym.st_size == 0;
    const Dwarf_Addr end = sizeless ? section_end(elf, shndx, bias) : address + sym.st_size;
    entries_.push_back(
        entry{address, end, name, rank_of(GELF_ST_BIND(sym.st_info)), sizeless, false, std::string()});
  }
  // Stable: among equal starts and ranks the symbol table's order decides, as in the tools.
  std::stable_sort(entries_.begin(), entries_.end(), [](const entry& a, const entry& b) {
    return a.start != b.start ? a.start < b.start : a.rank < b.rank;
  });
  add_stubs(module);
}

symbol_index::entry* symbol_index::symbol_starting_at(Dwarf_Addr address) {
  auto first = std::lower_bound(entries_.begin(), entries_.end(), address,
                                [](const entry& e, Dwarf_Addr a) { return e.start < a; });
  return first != entries_.end() && first->start == address && first->symbol != nullptr ? &*first : nullptr;
}

void symbol_index::add_stubs(Dwfl_Module* module) {
  Dwarf_Addr bias = 0;
  Elf* elf = dwfl_module_getelf(module, &bias);
  const std::vector<linked_stub> stubs = linked_stubs(elf, bias);
  if (stubs.empty()) return;
  std::vector<entry> named;
  named.reserve(stubs.size());
  for (const linked_stub& stub : stubs) {
    std::string target;
    if (stub.symbol != nullptr) {
      target = shown_name(stub.symbol, true);
    } else if (const entry* ifunc = symbol_starting_at(stub.resolver)) {
      // An IFUNC's stub calls what its resolver chose: it is named after the IFUNC.
      target = shown_name(ifunc->symbol, true);
    }
    if (target.empty()) continue;
    named.push_back(entry{stub.start, stub.end, nullptr, 2, false, true, target + "@plt"});
  }
  const auto middle = entries_.insert(entries_.end(), std::make_move_iterator(named.begin()),
                                      std::make_move_iterator(named.end()));
  std::sort(middle, entries_.end(), [](const entry& a, const entry& b) { return a.start < b.start; });
  std::inplace_merge(entries_.begin(), middle, entries_.end(), [](const entry& a, const entry& b) {
    return a.start != b.start ? a.start < b.start : a.rank < b.rank;
  });
}

const std::string* symbol_index::name_at(Dwarf_Addr address) {
  auto above = std::upper_bound(entries_.begin(), entries_.end(), address,
                                [](Dwarf_Addr a, const entry& e) { return a < e.start; });
  if (above == entries_.begin()) return nullptr;
  // The nearest start below: its best-ranked symbol comes first among those sharing it.
  auto nearest = std::prev(above);
  while (nearest != entries_.begin() && std::prev(nearest)->start == nearest->start) --nearest;
  entry* found = nullptr;
  entry* sizeless = nullptr;
  bool sized_at_nearest = false;
  for (auto e = nearest; e != above && found == nullptr; ++e) {
    if (e->sizeless) {
      if (sizeless == nullptr) sizeless = &*e;
    } else if (address < e->end) {
      found = &*e;
    } else {
      sized_at_nearest = true;
    }
  }
  // Else a sized symbol further down may still cover the address (one function nested in
  // another's range); a few are enough, code symbols hardly ever overlap.
  for (auto e = nearest; found == nullptr && e != entries_.begin() && nearest - e < 8;) {
    --e;
    if (!e->sizeless && address < e->end) found = &*e;
  }
  // A sizeless symbol names what no sized one holds, within its section, unless a sized symbol
  // at the same start has already ended below the address.
  if (found == nullptr && sizeless != nullptr && !sized_at_nearest && address < sizeless->end)
    found = sizeless;
  if (found == nullptr) return nullptr;
  if (!found->shown_made) {
    found->shown = shown_name(found->symbol, true);
    found->shown_made = true;
  }
  return &found->shown;
}

}  // namespace os
}  // namespace detail
}  // namespace stacktrace
}  // namespace zorvic
