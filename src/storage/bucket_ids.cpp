#include "storage/bucket_ids.h"

#include <fmt/format.h>

namespace km::storage {
namespace {

std::string_view id_prefix(BucketKind kind) {
  switch (kind) {
    case BucketKind::Window:
      return "kestrowmark-window_";
    case BucketKind::Afk:
      return "kestrowmark-afk_";
    case BucketKind::Web:
      return "kestrowmark-web_";
  }
  return {};
}

std::optional<std::string> device_after(std::string_view bucket_id, std::string_view prefix) {
  if (bucket_id.size() <= prefix.size() || !bucket_id.starts_with(prefix)) return std::nullopt;
  return std::string(bucket_id.substr(prefix.size()));
}

}  // namespace

std::optional<BucketKind> kind_of_type(std::string_view type) {
  for (BucketKind kind : kBucketKinds) {
    if (bucket_type(kind) == type) return kind;
  }
  return std::nullopt;
}

std::string_view bucket_type(BucketKind kind) {
  switch (kind) {
    case BucketKind::Window:
      return kWindowBucketType;
    case BucketKind::Afk:
      return kAfkBucketType;
    case BucketKind::Web:
      return kWebBucketType;
  }
  return {};
}

std::string collector_bucket_id(BucketKind kind, std::string_view device) {
  return fmt::format("{}{}", id_prefix(kind), device);
}

std::optional<std::string> device_of_bucket(std::string_view bucket_id,
                                            std::string_view bucket_type) {
  auto kind = kind_of_type(bucket_type);
  if (!kind) return std::nullopt;
  return device_after(bucket_id, id_prefix(*kind));
}

std::optional<std::string> device_of_collector_bucket(std::string_view bucket_id) {
  for (BucketKind kind : kBucketKinds) {
    if (auto device = device_after(bucket_id, id_prefix(kind))) return device;
  }
  return std::nullopt;
}

}  // namespace km::storage
