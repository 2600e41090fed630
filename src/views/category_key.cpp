#include "views/category_key.h"

namespace km::views {

std::string category_key(const std::vector<std::string>& path) {
  std::string key;
  for (size_t i = 0; i < path.size(); ++i) {
    if (i > 0) key += '/';
    key += path[i];
  }
  return key;
}

bool is_uncategorized_path(const std::vector<std::string>& path) {
  return path.size() == 1 && path.front() == kUncategorized;
}

}  // namespace km::views
