#include "storage/bucket_device.h"

namespace km::storage {
namespace {

std::optional<std::string_view> prefix_of_type(std::string_view type) {
  if (type == "currentwindow") return "kestrowmark-window_";
  if (type == "afkstatus") return "kestrowmark-afk_";
  if (type == "web.tabs") return "kestrowmark-web_";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> device_of_bucket(std::string_view bucket_id,
                                            std::string_view bucket_type) {
  auto prefix = prefix_of_type(bucket_type);
  if (!prefix || bucket_id.size() <= prefix->size() || !bucket_id.starts_with(*prefix)) {
    return std::nullopt;
  }
  return std::string(bucket_id.substr(prefix->size()));
}

}  // namespace km::storage
