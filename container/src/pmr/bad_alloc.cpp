#include "pmr/detail/bad_alloc.hpp"

#include <new>

namespace zorvic {
namespace container {
namespace pmr {
namespace detail {

namespace {

class bad_allocation final : public std::bad_alloc {
 public:
  const char* what() const noexcept override { return "bad allocation"; }
};

}  // namespace

void throw_bad_alloc() { throw bad_allocation(); }

}  // namespace detail
}  // namespace pmr
}  // namespace container
}  // namespace zorvic
