#include "util/device.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "util/unicode_text.h"

namespace km::util {

bool is_valid_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    uint32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    static constexpr uint32_t kMinForLength[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kMinForLength[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

bool is_safe_device_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
  return is_valid_utf8(name);
}

std::string device_name_from(std::optional<std::string> computer_name,
                             std::optional<std::string> host_name) {
  if (computer_name && is_safe_device_name(*computer_name)) return *computer_name;
  if (host_name && is_safe_device_name(*host_name)) return *host_name;
  return "localhost";
}

std::string device_name() {
  std::optional<std::string> computer_name;
  if (const char* value = std::getenv("COMPUTERNAME")) computer_name = value;
  std::optional<std::string> host_name;
  char buffer[HOST_NAME_MAX + 1] = {};
  if (gethostname(buffer, sizeof buffer - 1) == 0) host_name = buffer;
  return device_name_from(std::move(computer_name), std::move(host_name));
}

bool same_device_name(std::string_view a, std::string_view b) {
  return a == b || to_nfc(a) == to_nfc(b);
}

bool same_folder_name(std::string_view a, std::string_view b) {
  return a == b || to_folded(a) == to_folded(b);
}

}  // namespace km::util
