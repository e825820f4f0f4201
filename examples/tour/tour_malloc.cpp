// The drop-in malloc: linked into this program (as into any, or put under one with LD_PRELOAD),
// it is the process's malloc, free and operator new. What a program sees of it through the C
// functions alone: who serves them, block sizes and alignment, calloc of fresh memory, realloc in
// place, and the end of a process that frees what is no block.
#include <dlfcn.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

namespace {

bool aligned(const void* p, std::size_t a) { return (reinterpret_cast<std::uintptr_t>(p) & (a - 1)) == 0; }

// The file, without its directory, of the library whose code the function pointer f runs.
template <class F>
std::string provider_of(F* f) {
  Dl_info info;
  if (::dladdr(reinterpret_cast<void*>(f), &info) == 0 || info.dli_fname == nullptr) return "?";
  const char* slash = std::strrchr(info.dli_fname, '/');
  return slash != nullptr ? slash + 1 : info.dli_fname;
}

std::size_t resident_kib() {
  std::ifstream statm("/proc/self/statm");
  std::size_t total = 0, resident = 0;
  statm >> total >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) / 1024;
}

// A child frees a pointer into the middle of a block; its stderr line comes back through a pipe.
void tour_malloc_misuse() {
  int fds[2];
  if (::pipe(fds) != 0) return;
  std::cout.flush();
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(fds[1], 2);
    char* block = static_cast<char*>(std::malloc(64));
    void* volatile inside = block + 1;  // (volatile: the compiler would see the fault)
    std::free(inside);
    ::_exit(0);  // not reached
  }
  ::close(fds[1]);
  char line[200] = {};
  std::size_t got = 0;
  for (ssize_t n; got < sizeof line - 1 && (n = ::read(fds[0], line + got, sizeof line - 1 - got)) > 0;)
    got += static_cast<std::size_t>(n);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (got > 0 && line[got - 1] == '\n') line[got - 1] = '\0';
  std::cout << "a child frees block + 1: \"" << line << "\", then "
            << (WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT ? "SIGABRT" : "no abort") << '\n';
}

}  // namespace

void tour_malloc() {
  void* (*new_of_bytes)(std::size_t) = &::operator new;
  std::cout << "malloc, free, operator new of this process: " << provider_of(&std::malloc) << ", "
            << provider_of(&std::free) << ", " << provider_of(new_of_bytes) << '\n';

  void* small = std::malloc(13);
  std::cout << "malloc(13): usable " << malloc_usable_size(small) << " bytes, aligned to "
            << alignof(std::max_align_t) << ": " << (aligned(small, alignof(std::max_align_t)) ? "yes" : "no")
            << '\n';

  // calloc of memory fresh from the system needs no clearing: its pages stay untouched.
  const std::size_t big = std::size_t(64) << 20;
  const std::size_t before = resident_kib();
  auto* zeros = static_cast<unsigned char*>(std::calloc(big, 1));
  const bool zero = zeros != nullptr && zeros[0] == 0 && zeros[big / 2] == 0 && zeros[big - 1] == 0;
  std::cout << "calloc of 64 MiB: zero " << (zero ? "yes" : "no") << ", resident memory +"
            << (resident_kib() - before) / 1024 << " MiB\n";
  std::free(zeros);

  // realloc grows into the free memory after a block before it copies (blocks above the small
  // ones, which come from pages of one size each).
  void* grown = std::malloc(40000);
  void* fence = std::malloc(40000);
  int in_place = 0, moved = 0;
  for (std::size_t n = 80000; n <= 160000; n *= 2) {
    void* q = std::realloc(grown, n);
    (q == grown ? in_place : moved) += 1;
    grown = q;
  }
  std::cout << "a block doubling from 40000 bytes to 160000, another block in use after it: " << in_place
            << " growths in place, " << moved << " moved\n";
  std::free(fence);
  std::free(grown);

  void* page = nullptr;
  const bool got_page = posix_memalign(&page, 4096, 100) == 0;
  std::cout << "posix_memalign(4096, 100): " << (got_page && aligned(page, 4096) ? "page-aligned" : "failed")
            << '\n';
  std::free(page);
  std::free(small);

  tour_malloc_misuse();
}
