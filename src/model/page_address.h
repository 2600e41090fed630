// The stored form of a browser page's address. What the collector records and what a data import
// brings in go through the same trimming, so that neither search terms nor passwords are kept and
// an address reads the same however it arrived. Pure functions; callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace km::model {

// chrome://, about:, view-source: and the like, after trimming and in any ASCII case.
bool is_internal_page(std::string_view text);

// The address-field text as a storable address: none for internal pages, typed words and
// anything that is not a web address with a host. An address without query, fragment or user
// information is kept as written (with "https://" put in front when it had no scheme); one with
// any of them is re-serialised without them, so neither search terms nor passwords are stored.
std::optional<std::string> normalize_url(std::string_view text);

}  // namespace km::model
