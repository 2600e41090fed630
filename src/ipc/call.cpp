#include "ipc/call.h"

#include <nlohmann/json.hpp>

#include "ipc/rejections.h"
#include "util/unicode_text.h"

namespace km::ipc {

std::string Answer::json_value() const {
  if (ok()) return body;
  return nlohmann::json(body).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// Refusals of bodies quote their inputs (an unknown id, a path); however long the input, the
// page gets a readable text.
std::string cut_rejection(std::string text) {
  if (text.size() <= kMaxRejectionBytes) return text;
  size_t end = kMaxRejectionBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  text += "…";
  return text;
}

}  // namespace

struct PendingAnswer::State {
  std::string command;
  Responder respond;
  std::atomic<bool> settled{false};

  ~State() {
    if (!settled.exchange(true) && respond) respond(Answer::rejected(dropped_text(command)));
  }
};

PendingAnswer::PendingAnswer(std::string command, Responder respond)
    : state_(std::make_shared<State>()) {
  state_->command = std::move(command);
  state_->respond = std::move(respond);
}

bool PendingAnswer::settle(Answer answer) const {
  if (!state_ || state_->settled.exchange(true)) return false;
  // The page's bridge takes only text: a message quoting bytes that are not UTF-8 (from a file,
  // a path) would reach the page as no answer at all.
  if (!answer.ok()) answer.body = cut_rejection(util::to_valid_utf8(answer.body));
  if (state_->respond) state_->respond(std::move(answer));
  return true;
}

}  // namespace km::ipc
