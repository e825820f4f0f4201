// The fast paths of whichever malloc the process has, in instructions: callgrind (or any counter
// of instructions) runs this with n and with 0 operations, and the difference over n is the cost
// of one step, the loop included (README.md beside this file has the command and the figures).
//   malloc_fastpath 0 <n>   n times: malloc(48), free it (one block goes round)
//   malloc_fastpath 1 <n>   n / 100 times: 100 blocks of 48 B allocated, then released
//   malloc_fastpath 2 <n>   5000 live blocks of 8..1000 B, one random one replaced per step
#include <cstdint>
#include <cstdlib>

namespace {

std::uint64_t state = 88172645463325252ull;
std::uint64_t next() {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int mode = std::atoi(argv[1]);
  const long n = std::atol(argv[2]);
  void* volatile sink = nullptr;
  if (mode == 0) {
    for (long i = 0; i < n; ++i) {
      void* p = std::malloc(48);
      sink = p;
      std::free(p);
    }
  } else if (mode == 1) {
    void* blocks[100];
    for (long i = 0; i < n / 100; ++i) {
      for (void*& b : blocks) b = std::malloc(48);
      for (void* b : blocks) std::free(b);
    }
  } else {
    static void* blocks[5000];
    for (void*& b : blocks) b = std::malloc(8 + next() % 993);
    for (long i = 0; i < n; ++i) {
      void*& b = blocks[next() % 5000];
      std::free(b);
      b = std::malloc(8 + next() % 993);
    }
  }
  (void)sink;
  return 0;
}
