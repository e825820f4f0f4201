#include "detail/posix/symbol_index.hpp"

#include <algorithm>
#include <cstring>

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

}  // namespace

symbol_index::symbol_index(Dwfl_Module* module) {
  const int count = dwfl_module_getsymtab(module);
  if (count <= 0) return;
  entries_.reserve(static_cast<std::size_t>(count));
  for (int i = 1; i < count; ++i) {
    GElf_Sym sym;
    GElf_Addr address = 0;
    GElf_Word shndx = 0;
    const char* name = dwfl_module_getsym_info(module, i, &sym, &address, &shndx, nullptr, nullptr);
    if (!names_an_address(sym, shndx, name)) continue;
    entries_.push_back(
        entry{address, sym.st_size, name, rank_of(GELF_ST_BIND(sym.st_info)), false, std::string()});
  }
  std::sort(entries_.begin(), entries_.end(), [](const entry& a, const entry& b) {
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
  for (auto e = nearest; e != above; ++e) {
    if (e->size == 0 || address - e->start < e->size) {
      found = &*e;
      break;
    }
  }
  // Else a symbol further down may still cover the address (one function nested in another's
  // range); a few are enough, code symbols hardly ever overlap.
  for (auto e = nearest; found == nullptr && e != entries_.begin() && nearest - e < 8;) {
    --e;
    if (e->size != 0 && address - e->start < e->size) found = &*e;
  }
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
