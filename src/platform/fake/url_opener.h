// A URL opener that keeps every address it was asked to open, for tests. Main thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/url_opener.h"

namespace km::platform::fake {

class FakeUrlOpener final : public UrlOpener {
 public:
  std::vector<std::string> opened;

  Result<void> open_url(std::string_view url) override {
    opened.emplace_back(url);
    return {};
  }
};

}  // namespace km::platform::fake
