// The name of this computer as the environment gives it now. It is only the first value of the
// device name that ends the collector's bucket ids and names this device's folder in the sync
// folder: that one is taken once and kept (storage::own_device_name), so a later change of the
// host name moves nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace km::util {

// A name fit to be one path component: not empty, not "." or "..", no '/', '\' or NUL, and
// valid UTF-8.
bool is_safe_device_name(std::string_view name);

// COMPUTERNAME when it is a safe name, else the host name when it is one, else "localhost".
std::string device_name();

// The same rule over given candidates, for tests.
std::string device_name_from(std::optional<std::string> computer_name,
                             std::optional<std::string> host_name);

bool is_valid_utf8(std::string_view text);

// Whether two device names name the same device: folder names come back from some shares in
// decomposed form while this program writes them composed, so both are compared composed.
bool same_device_name(std::string_view a, std::string_view b);

// Whether two names would name one folder on a share that ignores case (compared composed and
// case-folded): a name taken for this device must not be such a twin of another device's.
bool same_folder_name(std::string_view a, std::string_view b);

}  // namespace km::util
