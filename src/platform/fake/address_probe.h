// A frame that tests set, returned for any window; counts the reads. No frame stands for a
// browser that has no accessibility tree or stopped answering. Thread-safe.
//
// The address field can be typed into as in a real browser: while it has the focus it holds the
// typed text (or the browser's inline completion of it), and when the focus goes to the page it
// keeps that text, which then names none of the documents shown.
#pragma once

#include <functional>
#include <mutex>

#include "platform/address_probe.h"

namespace km::platform::fake {

class FakeAddressFieldProbe final : public AddressFieldProbe {
 public:
  void set_fields(std::vector<AddressCandidate> fields, std::string frame_name = "") {
    std::lock_guard lock(mutex_);
    frame_ = BrowserFrame{std::move(frame_name), std::move(fields), {}, {}};
  }
  void set_frame(std::optional<BrowserFrame> frame) {
    std::lock_guard lock(mutex_);
    frame_ = std::move(frame);
  }
  // The addresses of the documents the frame shows.
  void set_documents(std::vector<std::string> documents) {
    std::lock_guard lock(mutex_);
    if (frame_) frame_->documents = std::move(documents);
  }
  // Ctrl+L and typing: the first field outside the page takes the focus and the text.
  void type_in_address_field(std::string text) {
    std::lock_guard lock(mutex_);
    if (auto* field = address_field()) *field = {std::move(text), false, true};
  }
  // A click into the page: the field loses the focus and keeps what was typed.
  void leave_address_field() {
    std::lock_guard lock(mutex_);
    if (auto* field = address_field()) field->being_edited = false;
  }
  // The pointer rests on a tab: its hover card is shown over the window, or no longer.
  void show_card(bool shown) {
    std::lock_guard lock(mutex_);
    if (frame_) frame_->card_shown = shown;
  }
  int reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }
  // Runs at the start of each read that asks for the fields, before what it reads: what happens
  // on the screen meanwhile (a tab switch, which may set the fields and the window's title).
  void during_field_reads(std::function<void()> happening) {
    std::lock_guard lock(mutex_);
    during_field_reads_ = std::move(happening);
  }

  std::optional<BrowserFrame> frame(const ForegroundWindow&, bool with_fields) override {
    if (with_fields) {
      std::function<void()> happening;
      {
        std::lock_guard lock(mutex_);
        happening = during_field_reads_;
      }
      if (happening) happening();
    }
    std::lock_guard lock(mutex_);
    ++reads_;
    if (!frame_ || with_fields) return frame_;
    BrowserFrame named{frame_->name, {}, frame_->rivals};
    named.card_shown = frame_->card_shown;
    return named;
  }

 private:
  AddressCandidate* address_field() {
    if (!frame_) return nullptr;
    for (auto& field : frame_->fields) {
      if (!field.inside_document) return &field;
    }
    return nullptr;
  }

  mutable std::mutex mutex_;
  std::optional<BrowserFrame> frame_ = BrowserFrame{};
  std::function<void()> during_field_reads_;
  int reads_ = 0;
};

}  // namespace km::platform::fake
