#include "platform/linux/desktop_entry.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace km::platform::xdg {

Result<std::string> desktop_exec_argument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      return fail_other(fmt::format("制御文字を含むパスは登録できません: {}", argument));
    }
    switch (c) {
      case '"':
      case '`':
      case '$':
        quoted += '\\';
        quoted += '\\';
        quoted += c;
        break;
      case '\\':
        // Escaped once for the quoting and both backslashes doubled for the string value.
        quoted += "\\\\\\\\";
        break;
      case '%':
        quoted += "%%";
        break;
      default:
        quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

Result<std::string> url_handler_entry(const std::filesystem::path& program) {
  auto exec = desktop_exec_argument(program.string());
  if (!exec) return fail(exec.error());
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Kestrowmark\n"
      "Exec={} %u\n"
      "Icon=com.kestrowmark.app\n"
      "Terminal=false\n"
      "NoDisplay=true\n"
      "MimeType=x-scheme-handler/{};\n",
      *exec, kUrlScheme);
}

Result<std::string> autostart_entry(const std::filesystem::path& program) {
  auto exec = desktop_exec_argument(program.string());
  if (!exec) return fail(exec.error());
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Kestrowmark\n"
      "Exec={}\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n",
      *exec);
}

Result<void> write_file_atomically(const std::filesystem::path& file, std::string_view text) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return fail_other(fmt::format("{}: {}", file.parent_path().string(), ec.message()));
  std::filesystem::path tmp = file;
  tmp += ".tmp";
  std::FILE* out = std::fopen(tmp.c_str(), "wbe");
  if (out == nullptr) return fail_other(fmt::format("{}: {}", tmp.string(), std::strerror(errno)));
  bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  ok = std::fflush(out) == 0 && ok;
  ok = std::fclose(out) == 0 && ok;
  if (!ok) {
    std::filesystem::remove(tmp, ec);
    return fail_other(fmt::format("{}: 書き込みに失敗しました", tmp.string()));
  }
  std::filesystem::rename(tmp, file, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(tmp, ignored);
    return fail_other(fmt::format("{}: {}", file.string(), ec.message()));
  }
  return {};
}

}  // namespace km::platform::xdg
