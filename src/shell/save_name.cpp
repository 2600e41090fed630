#include "shell/save_name.h"

#include <algorithm>
#include <string>

namespace km::shell {
namespace {

std::string lower_ascii(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
  });
  return text;
}

}  // namespace

std::filesystem::path with_filter_extension(const std::filesystem::path& chosen,
                                            const platform::FileFilter* filter) {
  if (filter == nullptr || filter->extensions.empty() || !chosen.has_filename()) return chosen;
  const std::string name = lower_ascii(chosen.filename().string());
  for (const auto& extension : filter->extensions) {
    if (extension.empty() || extension == "*") return chosen;
    const std::string suffix = "." + lower_ascii(extension);
    if (name.size() > suffix.size() && name.ends_with(suffix)) return chosen;
  }
  std::filesystem::path extended = chosen;
  extended += "." + filter->extensions.front();
  return extended;
}

}  // namespace km::shell
