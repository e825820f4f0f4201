#include "detail/posix/modules.hpp"

#include <elf.h>
#include <libelf.h>
#include <link.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace zorvic {
namespace stacktrace {
namespace detail {
namespace os {
namespace {

// The ELF reader opens a module from its image when the module's user data points at one, else
// from the file its name gives.
int find_module_elf(Dwfl_Module* module, void** userdata, const char* name, Dwarf_Addr base, char** file_name,
                    Elf** elf) {
  if (*userdata != nullptr) {
    memory_image* image = static_cast<memory_image*>(*userdata);
    *elf = elf_memory(image->bytes.get(), image->size);
    return -1;
  }
  return dwfl_linux_proc_find_elf(module, userdata, name, base, file_name, elf);
}

// Debug information outside a module's own file is looked for by build ID in the local
// separate-debug tree (/usr/lib/debug/.build-id) only. The library's standard search would, with
// DEBUGINFOD_URLS set in the environment, go on to download it from a debuginfod server, and a
// stack trace must never wait for the network.
int find_local_debuginfo(Dwfl_Module* module, void** userdata, const char* module_name, Dwarf_Addr base,
                         const char* file_name, const char* debuglink_file, GElf_Word debuglink_crc,
                         char** debuginfo_file_name) {
  return dwfl_build_id_find_debuginfo(module, userdata, module_name, base, file_name, debuglink_file,
                                      debuglink_crc, debuginfo_file_name);
}

struct loaded_module {
  std::string path;     // the module's file; the loader's name for the vDSO
  std::uintptr_t low;   // the first page of its loaded segments
  std::uintptr_t high;  // one past their last page
  bool vdso;
};

struct listing {
  std::vector<loaded_module>* modules;
  std::uintptr_t page;
  std::uintptr_t vdso_header;  // where the kernel placed the vDSO's ELF header (0: none)
  bool first;                  // the loader lists the executable first
  bool failed;
};

std::string own_executable() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

int list_module(dl_phdr_info* info, std::size_t, void* arg) noexcept {
  listing& l = *static_cast<listing*>(arg);
  const bool first = l.first;
  l.first = false;
  std::uintptr_t low = UINTPTR_MAX;
  std::uintptr_t high = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || ph.p_memsz == 0) continue;
    const std::uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    low = std::min(low, start & ~(l.page - 1));
    high = std::max(high, (start + ph.p_memsz + l.page - 1) & ~(l.page - 1));
  }
  if (high == 0) return 0;
  const char* name = info->dlpi_name != nullptr ? info->dlpi_name : "";
  // An exception must not cross the loader's frames: a failure ends the walk and is reported.
  try {
    loaded_module m{std::string(), low, high, l.vdso_header != 0 && low == l.vdso_header};
    if (m.vdso) {
      m.path = name[0] != '\0' ? name : "[vdso]";
    } else if (name[0] != '\0') {
      m.path = name;
    } else if (first) {
      m.path = own_executable();
    }
    if (!m.path.empty()) l.modules->push_back(std::move(m));
  } catch (const std::bad_alloc&) {
    l.failed = true;
    return 1;
  }
  return 0;
}

// The file mapped at `start`, as the kernel names it (for a module the loader knows by a relative
// name, which no longer says where the file is once the working directory has changed).
std::string file_mapped_at(std::uintptr_t start) {
  std::FILE* maps = std::fopen("/proc/self/maps", "re");
  if (maps == nullptr) return std::string();
  std::string path;
  char line[4096 + 128];
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    std::uintmax_t low = 0;
    int name_at = 0;
    if (std::sscanf(line, "%" SCNxMAX "-%*x %*s %*s %*s %*s %n", &low, &name_at) < 1 || low != start) {
      continue;
    }
    if (name_at > 0 && line[name_at] == '/') {
      path.assign(line + name_at, std::strcspn(line + name_at, "\n"));
    }
    break;
  }
  std::fclose(maps);
  return path;
}

// A copy of the vDSO's image: the ELF header, its segments and, where they lie inside the
// mapping, its section headers (the symbol table is found through them, or else through the
// dynamic segment).
std::unique_ptr<memory_image> copy_vdso(std::uintptr_t low, std::uintptr_t high) {
  const auto* header = reinterpret_cast<const ElfW(Ehdr)*>(low);
  if (high - low < sizeof *header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0) return nullptr;
  std::size_t size = high - low;
  const std::size_t sections_end =
      static_cast<std::size_t>(header->e_shoff) + std::size_t{header->e_shnum} * header->e_shentsize;
  const bool sections_inside = header->e_shoff != 0 && sections_end <= size;
  if (sections_inside) size = std::max<std::size_t>(sections_end, sizeof *header);
  auto image = std::make_unique<memory_image>();
  image->bytes.reset(new char[size]);
  image->size = size;
  std::memcpy(image->bytes.get(), header, size);
  if (!sections_inside) {
    auto* copy = reinterpret_cast<ElfW(Ehdr)*>(image->bytes.get());
    copy->e_shoff = 0;
    copy->e_shnum = 0;
    copy->e_shstrndx = SHN_UNDEF;
  }
  return image;
}

}  // namespace

const Dwfl_Callbacks module_callbacks = {
    &find_module_elf,
    &find_local_debuginfo,
    nullptr,
    nullptr,
};

bool report_loaded_modules(Dwfl* dwfl, std::vector<std::unique_ptr<memory_image>>& images) {
  std::vector<loaded_module> modules;
  listing l{&modules, static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)),
            static_cast<std::uintptr_t>(getauxval(AT_SYSINFO_EHDR)), true, false};
  dl_iterate_phdr(&list_module, &l);
  if (l.failed) throw std::bad_alloc();
  for (loaded_module& m : modules) {
    if (!m.vdso && m.path[0] != '/') m.path = file_mapped_at(m.low);
  }
  dwfl_report_begin(dwfl);
  bool reported = true;
  for (const loaded_module& m : modules) {
    if (m.path.empty()) continue;
    Dwfl_Module* module = dwfl_report_module(dwfl, m.path.c_str(), m.low, m.high);
    if (module == nullptr) {
      reported = false;
      break;
    }
    if (!m.vdso) continue;
    std::unique_ptr<memory_image> image = copy_vdso(m.low, m.high);
    if (!image) continue;
    images.push_back(std::move(image));
    void** userdata = nullptr;
    dwfl_module_info(module, &userdata, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    *userdata = images.back().get();
  }
  return dwfl_report_end(dwfl, nullptr, nullptr) == 0 && reported;
}

}  // namespace os
}  // namespace detail
}  // namespace stacktrace
}  // namespace zorvic
