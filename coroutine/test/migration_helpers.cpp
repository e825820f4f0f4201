/*
 * Each function acts on the calling thread's own errno, id or tag, and a thread that never set its
 * tag reads 0.
 */
#include "migration_helpers.hpp"

#include <cerrno>

namespace migration_helpers {

namespace {
thread_local int tag = 0;
}  // namespace

void set_errno(int value) { errno = value; }
int read_errno() { return errno; }
std::thread::id thread_id() { return std::this_thread::get_id(); }
void set_thread_tag(int value) { tag = value; }
int thread_tag() { return tag; }

}  // namespace migration_helpers
