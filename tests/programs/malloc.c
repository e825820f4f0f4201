/* A user's C program linked against libzorvic_malloc: the C allocation functions come from it
   (the dynamic linker says which object defines them), keep their contents across realloc,
   clear with calloc and align as asked. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <malloc.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "expect.h"

static int served_by_zorvic(void* function) {
  Dl_info info;
  return dladdr(function, &info) != 0 && info.dli_fname != NULL &&
         strstr(info.dli_fname, "libzorvic_malloc") != NULL;
}

int main(void) {
  EXPECT(served_by_zorvic((void*)&malloc));
  EXPECT(served_by_zorvic((void*)&free));

  char* p = malloc(100);
  EXPECT(p != NULL && malloc_usable_size(p) >= 100);
  memset(p, 'z', 100);
  p = realloc(p, 100000);
  EXPECT(p != NULL && p[0] == 'z' && p[99] == 'z');
  free(p);

  unsigned char* zeros = calloc(1000, 8);
  int all_zero = zeros != NULL;
  for (int i = 0; all_zero && i < 8000; ++i) all_zero = zeros[i] == 0;
  EXPECT(all_zero);
  free(zeros);

  void* aligned = NULL;
  EXPECT(posix_memalign(&aligned, 4096, 300) == 0 && (uintptr_t)aligned % 4096 == 0);
  free(aligned);
  EXPECT(((uintptr_t)malloc(1)) % 16 == 0); /* every block is aligned for any type; kept */
  return expect_status();
}
