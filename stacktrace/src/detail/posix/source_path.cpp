#include "detail/posix/source_path.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace zorvic {
namespace stacktrace {
namespace detail {
namespace os {

std::string source_path(const char* directory, const char* name) {
  std::string joined;
  if (name[0] != '/' && directory != nullptr && directory[0] != '\0') {
    joined = directory;
    joined += '/';
  }
  joined += name;
  const bool absolute = joined[0] == '/';
  // The kept components, as (start, length) in `joined`.
  std::vector<std::pair<std::size_t, std::size_t>> parts;
  for (std::size_t at = 0; at < joined.size();) {
    const std::size_t end = std::min(joined.find('/', at), joined.size());
    const std::size_t length = end - at;
    const char* part = joined.data() + at;
    if (length == 0 || (length == 1 && part[0] == '.')) {
      // nothing to keep
    } else if (length == 2 && part[0] == '.' && part[1] == '.') {
      const bool parent_known =
          !parts.empty() && !(parts.back().second == 2 && joined.compare(parts.back().first, 2, "..") == 0);
      if (parent_known) {
        parts.pop_back();
      } else if (!absolute) {
        parts.emplace_back(at, length);  // above the start of a relative name: kept
      }                                  // above the root: the root
    } else {
      parts.emplace_back(at, length);
    }
    at = end + 1;
  }
  std::string path = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) path += '/';
    path.append(joined, parts[i].first, parts[i].second);
  }
  if (path.empty()) path = ".";
  return path;
}

}  // namespace os
}  // namespace detail
}  // namespace stacktrace
}  // namespace zorvic
