// What a migrating generator body may use to reach thread-dependent state: functions of another
// translation unit, which the compiler cannot see into from the body.
#ifndef ZORVIC_COROUTINE_TEST_MIGRATION_HELPERS_HPP
#define ZORVIC_COROUTINE_TEST_MIGRATION_HELPERS_HPP

#include <thread>

namespace migration_helpers {

void set_errno(int value);
int read_errno();
std::thread::id thread_id();
void set_thread_tag(int tag);
int thread_tag();

}  // namespace migration_helpers

#endif  // ZORVIC_COROUTINE_TEST_MIGRATION_HELPERS_HPP
