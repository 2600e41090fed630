// The key every per-category total, weight lookup and merge uses: the path names joined with
// "/". Unmatched activity has the reserved key "未分類".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace km::views {

inline constexpr std::string_view kUncategorized = "未分類";
inline constexpr std::string_view kUncategorizedColor = "#6B7280";

std::string category_key(const std::vector<std::string>& path);

// True for the single-name path of the fallback (a longer path beginning with it is a user
// category).
bool is_uncategorized_path(const std::vector<std::string>& path);

}  // namespace km::views
