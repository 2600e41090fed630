// Which device a bucket belongs to, read from its id: the collector names its buckets
// "kestrowmark-window_", "kestrowmark-afk_" or "kestrowmark-web_" followed by the device name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace km::storage {

// The device part of the id for the bucket's type; none for another type, an id without the
// type's prefix (compared byte-wise) or an id that is the bare prefix.
std::optional<std::string> device_of_bucket(std::string_view bucket_id,
                                            std::string_view bucket_type);

}  // namespace km::storage
