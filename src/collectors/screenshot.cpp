#include "collectors/screenshot.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>
#include <webp/encode.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "util/log.h"

namespace km::collectors {
namespace {

constexpr std::string_view kScreenshotLogTarget = "kestrowmark_lib::collectors::screenshot";
constexpr int kMaxSuffix = 1000;

// The lossless preset: 0 is fastest, 9 smallest. Level 1 encodes a desktop frame several times
// faster than the library's default with files only slightly larger; a screenshot each minute
// should cost the user as little as possible.
constexpr int kLosslessLevel = 1;

struct Encoded {
  WebPMemoryWriter writer;
  Encoded() { WebPMemoryWriterInit(&writer); }
  ~Encoded() { WebPMemoryWriterClear(&writer); }
};

bool encode_lossless(const platform::RgbaImage& image, Encoded& out) {
  WebPConfig config;
  if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, kLosslessLevel)) return false;
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) return false;
  picture.use_argb = 1;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &out.writer;
  bool ok =
      WebPPictureImportRGBA(&picture, image.pixels.data(), static_cast<int>(image.width * 4)) &&
      WebPEncode(&config, &picture);
  WebPPictureFree(&picture);
  return ok;
}

std::filesystem::path suffixed(const std::filesystem::path& wanted, int n) {
  if (n == 0) return wanted;
  auto name = fmt::format("{}-{}{}", wanted.stem().string(), n, wanted.extension().string());
  return wanted.parent_path() / name;
}

// Creates the file only when no file of that name exists; errno when it cannot.
std::optional<int> create_new(const std::filesystem::path& path, int& error) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = errno;
    return std::nullopt;
  }
  return fd;
}

bool write_all(int fd, const uint8_t* data, size_t size, int& error) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

std::optional<CapturedScreenshot> store(const std::filesystem::path& data_dir,
                                        std::string_view date, const std::string& file_name,
                                        const platform::RgbaImage& image,
                                        std::optional<int64_t> monitor, std::string scope,
                                        const std::optional<std::string>& app,
                                        const std::optional<std::string>& title,
                                        int64_t captured_at) {
  auto written = save_webp(data_dir / "screenshots" / std::string(date) / file_name, image);
  if (!written) return std::nullopt;
  return CapturedScreenshot{monitor,
                            fmt::format("screenshots/{}/{}", date, written->filename().string()),
                            std::move(scope),
                            app,
                            title,
                            captured_at};
}

// The checked window still has the focus; a window of unknown handle (0) always passes, and one
// whose query fails does not.
bool still_focused(platform::ScreenCapture& capture, uint64_t window) {
  return window == 0 || capture.is_focused(window).value_or(false);
}

}  // namespace

std::optional<std::filesystem::path> save_webp(const std::filesystem::path& wanted,
                                               const platform::RgbaImage& image) {
  std::error_code ec;
  std::filesystem::create_directories(wanted.parent_path(), ec);
  if (ec) {
    log::warn(kScreenshotLogTarget,
              fmt::format("screenshot subdir create failed: {}", ec.message()));
    return std::nullopt;
  }
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != size_t{image.width} * 4 * image.height) {
    log::warn(kScreenshotLogTarget,
              fmt::format("webp save failed: the pixel buffer does not hold {}x{} pixels",
                          image.width, image.height));
    return std::nullopt;
  }
  Encoded encoded;
  if (!encode_lossless(image, encoded)) {
    log::warn(kScreenshotLogTarget, "webp save failed: the encoder refused the image");
    return std::nullopt;
  }
  int error = 0;
  for (int n = 0; n <= kMaxSuffix; ++n) {
    auto path = suffixed(wanted, n);
    auto fd = create_new(path, error);
    if (!fd) {
      if (error == EEXIST) continue;
      break;
    }
    bool ok = write_all(*fd, encoded.writer.mem, encoded.writer.size, error);
    if (::close(*fd) != 0 && ok) {
      ok = false;
      error = errno;
    }
    if (ok) return path;
    // A half-written image is of no use to anyone and no row will name it.
    std::filesystem::remove(path, ec);
    break;
  }
  log::warn(kScreenshotLogTarget,
            fmt::format("webp save failed: {}",
                        error == EEXIST ? "every file name is taken" : std::strerror(error)));
  return std::nullopt;
}

std::optional<uint64_t> find_focused_window(platform::ScreenCapture& capture,
                                            const std::vector<uint64_t>& windows) {
  for (uint64_t window : windows) {
    if (capture.is_focused(window).value_or(false)) return window;
  }
  return std::nullopt;
}

std::vector<CapturedScreenshot> capture_screenshots(
    platform::ScreenCapture& capture, const std::filesystem::path& data_dir,
    std::string_view logical_date, int64_t captured_at_ms, bool all_monitors,
    const std::optional<std::string>& app, const std::optional<std::string>& title,
    uint64_t checked_window, const std::function<bool()>& unchanged) {
  std::vector<CapturedScreenshot> rows;
  std::error_code ec;
  std::filesystem::create_directories(data_dir / "screenshots" / std::string(logical_date), ec);
  if (ec) {
    log::warn(kScreenshotLogTarget, fmt::format("screenshot dir create failed: {}", ec.message()));
    return rows;
  }
  if (!still_focused(capture, checked_window)) return rows;
  // The caller's test of the window covers its focus too.
  auto as_checked = [&] {
    return unchanged ? unchanged() : still_focused(capture, checked_window);
  };
  if (all_monitors) {
    auto monitors = capture.monitors();
    if (!monitors) {
      log::warn(kScreenshotLogTarget,
                fmt::format("monitor enumerate failed: {}", monitors.error().detail));
      return rows;
    }
    for (size_t i = 0; i < monitors->size(); ++i) {
      auto image = capture.capture_monitor((*monitors)[i]);
      if (!image) {
        log::warn(kScreenshotLogTarget,
                  fmt::format("monitor[{}] capture failed: {}", i, image.error().detail));
        continue;
      }
      // The focus moved or the window changed while the monitor was taken: its image may show
      // another window or page, and so may those of the monitors after it.
      if (!as_checked()) break;
      auto row = store(data_dir, logical_date, fmt::format("{}_mon{}.webp", captured_at_ms, i),
                       *image, static_cast<int64_t>(i), "all_monitors", app, title, captured_at_ms);
      if (row) rows.push_back(std::move(*row));
    }
    return rows;
  }
  std::optional<uint64_t> focused;
  if (checked_window != 0) {
    focused = checked_window;
  } else if (auto windows = capture.windows()) {
    focused = find_focused_window(capture, *windows);
  }
  if (!focused) return rows;
  auto image = capture.capture_window(*focused);
  if (!image || !as_checked()) return rows;
  auto row = store(data_dir, logical_date, fmt::format("{}.webp", captured_at_ms), *image,
                   std::nullopt, "active_window", app, title, captured_at_ms);
  if (row) rows.push_back(std::move(*row));
  return rows;
}

}  // namespace km::collectors
