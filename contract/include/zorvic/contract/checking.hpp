// The checking guard: one process-wide flag, set while a contract is being checked. It is a
// single flag shared by all threads, so nested or concurrent guards share it and the first
// destructor clears it; checks that find it set are skipped by the front end.
//
//   if (!zorvic::contract::detail::checking::already()) {
//     zorvic::contract::detail::checking k;  // already() is true in every thread until k dies
//     ...evaluate the conditions...
//   }
#ifndef ZORVIC_CONTRACT_CHECKING_HPP
#define ZORVIC_CONTRACT_CHECKING_HPP

#include "zorvic/contract/config.hpp"

namespace zorvic {
namespace contract {
namespace detail {

class ZORVIC_CONTRACT_DECL checking {
 public:
  checking();   // sets the flag, under the flag's mutex
  ~checking();  // clears it, under the mutex
  checking(const checking&) = delete;
  checking& operator=(const checking&) = delete;

  static bool already();  // reads the flag, under the mutex

 private:
  static void init_locked();
  static void done_locked();
  static bool already_locked();
  static void init_unlocked();
  static void done_unlocked();
  static bool already_unlocked();
};

}  // namespace detail
}  // namespace contract
}  // namespace zorvic

#endif  // ZORVIC_CONTRACT_CHECKING_HPP
