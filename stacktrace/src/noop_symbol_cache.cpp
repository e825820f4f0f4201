// The no-op backend keeps no session, so its cache has nothing to hold.
#include "zorvic/stacktrace/symbol_cache.hpp"

namespace zorvic {
namespace stacktrace {

symbol_cache::symbol_cache() noexcept {}

symbol_cache::~symbol_cache() {}

}  // namespace stacktrace
}  // namespace zorvic
