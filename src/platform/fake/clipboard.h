// A clipboard that keeps every text written to it, for tests. Main thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/clipboard.h"

namespace km::platform::fake {

class FakeClipboard final : public Clipboard {
 public:
  std::vector<std::string> texts;

  Result<void> write_text(std::string_view text) override {
    texts.emplace_back(text);
    return {};
  }
};

}  // namespace km::platform::fake
