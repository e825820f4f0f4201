// White-box: source file names joined with their unit's compilation directory and normalised by
// their text.
#include <gtest/gtest.h>

#include "detail/posix/source_path.hpp"

namespace {

TEST(source_path, relative_names_are_joined_with_the_directory_and_normalised) {
  struct {
    const char* directory;
    const char* name;
    const char* path;
  } const cases[] = {
      {"/src/app", "main.cpp", "/src/app/main.cpp"},
      {"/src/app", "/usr/include/stdio.h", "/usr/include/stdio.h"},  // absolute: as it is
      {nullptr, "../a/b.c", "../a/b.c"},                             // no directory
      {"", "./a/b.c", "a/b.c"},
      {"./string", "../sysdeps/x86_64/strcat-avx2.S", "sysdeps/x86_64/strcat-avx2.S"},
      {"./malloc", "./malloc/malloc.c", "malloc/malloc/malloc.c"},
      {"/build/gcc/x86_64-linux-gnu/libstdc++-v3/src/c++17",
       "../../../../../../src/libstdc++-v3/src/c++17/floating_to_chars.cc",
       "/src/libstdc++-v3/src/c++17/floating_to_chars.cc"},
      {"/a/b", "../../../../x.c", "/x.c"},  // nothing above the root
      {"../up", "../../x.c", "../../x.c"},  // above the start of a relative name: kept
      {"a//b/", "./c/./d//e.c", "a/b/c/d/e.c"},
      {"/", "a.c", "/a.c"},
      {"x", "..", "."},
      {nullptr, "./", "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.directory != nullptr ? c.directory : "(none)") << " + " << c.name);
    EXPECT_EQ(zorvic::stacktrace::detail::os::source_path(c.directory, c.name), c.path);
  }
}

}  // namespace
