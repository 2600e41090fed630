// What the window shows over its page while the page cannot show itself: a loading line while a
// page that was let go or that ended is loaded again, and a plain notice with a way to try again
// when the page's process ends again at once or does not answer. Drawn by the toolkit, so it
// needs no web process.
//
// Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "util/lang.h"

typedef struct _GtkWidget GtkWidget;

namespace km::shell {

enum class PageNoticeKind { Loading, Stopped, NotAnswering };

// The texts of a notice in a language: its line and, but for Loading, the button's label.
std::string_view page_notice_text(PageNoticeKind kind, util::Lang lang);
std::string_view page_notice_retry_label(util::Lang lang);

class PageNotice {
 public:
  // on_retry runs when the user asks to try again.
  explicit PageNotice(std::function<void()> on_retry);
  ~PageNotice();
  PageNotice(const PageNotice&) = delete;
  PageNotice& operator=(const PageNotice&) = delete;

  // The notice's widget, hidden until show(); the window lays it over the page.
  GtkWidget* widget() const { return root_; }
  void show(PageNoticeKind kind, util::Lang lang);
  void hide();
  // The kind shown, none while hidden.
  std::optional<PageNoticeKind> shown() const { return shown_; }

 private:
  static void on_clicked(GtkWidget*, void* data);

  std::function<void()> on_retry_;
  GtkWidget* root_ = nullptr;
  GtkWidget* spinner_ = nullptr;
  GtkWidget* label_ = nullptr;
  GtkWidget* button_ = nullptr;
  std::optional<PageNoticeKind> shown_;
};

}  // namespace km::shell
