// Tray parts that remember what they were told, for tests.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/tray.h"

namespace km::platform::fake {

class FakeTrayToggleItem final : public TrayToggleItem {
 public:
  void set_text(std::string_view text) override {
    std::lock_guard lock(mutex_);
    text_ = text;
  }
  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

class FakeTrayMenu final : public TrayMenu {
 public:
  void set_label(TrayItem item, std::string_view text) override {
    std::lock_guard lock(mutex_);
    labels_[item] = text;
  }
  // The labels set so far, by item.
  std::map<TrayItem, std::string> labels() const {
    std::lock_guard lock(mutex_);
    return labels_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<TrayItem, std::string> labels_;
};

class FakeTrayIcon final : public TrayIcon {
 public:
  void set_recording_image(bool recording, std::string_view description) override {
    std::lock_guard lock(mutex_);
    recording_image_ = recording;
    image_description_ = description;
  }
  void set_tooltip(std::string_view text) override {
    std::lock_guard lock(mutex_);
    tooltip_ = text;
  }
  std::optional<bool> recording_image() const {
    std::lock_guard lock(mutex_);
    return recording_image_;
  }
  std::optional<std::string> image_description() const {
    std::lock_guard lock(mutex_);
    return image_description_;
  }
  std::optional<std::string> tooltip() const {
    std::lock_guard lock(mutex_);
    return tooltip_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<bool> recording_image_;
  std::optional<std::string> image_description_;
  std::optional<std::string> tooltip_;
};

}  // namespace km::platform::fake
