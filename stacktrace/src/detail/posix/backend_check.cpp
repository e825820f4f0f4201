// Both backends export the same names, so a process that loads both resolves every call to the
// one loaded first, and the other is never reached: a program that meant to use the debug-engine
// backend prints empty traces without a word. Each backend looks up one of its own exported
// names when it is loaded; when the process resolves it into another library, it says so on the
// standard error stream. (On Windows a program imports each function from a named DLL, so the
// two backends cannot take each other's place.)
#include <dlfcn.h>

#include <cstdio>

namespace {

// frame::source_line() const, which both backends export.
constexpr const char* probe_symbol = "_ZNK6zorvic10stacktrace5frame11source_lineEv";

void this_library() {}

const char* or_unknown(const char* path) { return path != nullptr && *path != '\0' ? path : "?"; }

struct check_at_load {
  check_at_load() noexcept {
    Dl_info own{}, bound{};
    void* resolved = dlsym(RTLD_DEFAULT, probe_symbol);
    if (resolved == nullptr || dladdr(reinterpret_cast<void*>(&this_library), &own) == 0 ||
        dladdr(resolved, &bound) == 0 || bound.dli_fbase == own.dli_fbase) {
      return;
    }
    std::fprintf(stderr,
                 "zorvic: two stack-trace backends are loaded in this process: %s and %s.\n"
                 "zorvic: every stack-trace call goes to %s; %s is never used.\n"
                 "zorvic: link exactly one of zorvic_stacktrace_windbg and zorvic_stacktrace_noop.\n",
                 or_unknown(bound.dli_fname), or_unknown(own.dli_fname), or_unknown(bound.dli_fname),
                 or_unknown(own.dli_fname));
  }
};

const check_at_load check;

}  // namespace
