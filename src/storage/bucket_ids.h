// The collector's three buckets: their types and their ids, "kestrowmark-window_",
// "kestrowmark-afk_" or "kestrowmark-web_" followed by the name of the device that records them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace km::storage {

enum class BucketKind { Window, Afk, Web };

inline constexpr std::array<BucketKind, 3> kBucketKinds = {BucketKind::Window, BucketKind::Afk,
                                                           BucketKind::Web};

inline constexpr std::string_view kWindowBucketType = "currentwindow";
inline constexpr std::string_view kAfkBucketType = "afkstatus";
inline constexpr std::string_view kWebBucketType = "web.tabs";

// "currentwindow", "afkstatus" or "web.tabs".
std::string_view bucket_type(BucketKind kind);

// The kind whose bucket type this is; none for another type.
std::optional<BucketKind> kind_of_type(std::string_view type);

// The device's bucket id of the kind.
std::string collector_bucket_id(BucketKind kind, std::string_view device);

// The device part of the id for the bucket's type; none for another type, an id without the
// type's prefix (compared byte-wise) or an id that is the bare prefix.
std::optional<std::string> device_of_bucket(std::string_view bucket_id,
                                            std::string_view bucket_type);

// The device part by the id's prefix alone, whatever the bucket's type; none for an id without
// one of the three prefixes or an id that is a bare prefix.
std::optional<std::string> device_of_collector_bucket(std::string_view bucket_id);

}  // namespace km::storage
