// The thread exceptions shared by the libraries that create threads, events, semaphores or
// duplicate handles: thread_resource_error (generic value 11, "zorvic::thread_resource_error")
// when such a resource cannot be created; thread_exception is their common base (a thread joining
// itself is reported as one). Neither overrides anything.
#ifndef ZORVIC_THREAD_EXCEPTION_HPP
#define ZORVIC_THREAD_EXCEPTION_HPP

#include <string>

#include "zorvic/config.hpp"
#include "zorvic/system/error_code.hpp"
#include "zorvic/system/system_error.hpp"

namespace zorvic {

class ZORVIC_SYMBOL_VISIBLE thread_exception : public system::system_error {
 public:
  thread_exception(int value, const char* what_arg)
      : system::system_error(value, system::generic_category(), what_arg) {}
  thread_exception(int value, const std::string& what_arg)
      : system::system_error(value, system::generic_category(), what_arg) {}
};

class ZORVIC_SYMBOL_VISIBLE thread_resource_error : public thread_exception {
 public:
  static constexpr int default_value = 11;  // EAGAIN on the collection's reference runtime
  thread_resource_error() : thread_exception(default_value, "zorvic::thread_resource_error") {}
  thread_resource_error(int value, const char* what_arg) : thread_exception(value, what_arg) {}
};

}  // namespace zorvic

#endif  // ZORVIC_THREAD_EXCEPTION_HPP
