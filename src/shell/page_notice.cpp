#include "shell/page_notice.h"

#include <gtk/gtk.h>

#include <string>

#include "shell/guarded.h"

namespace km::shell {
namespace {

using util::LangTexts;

// The page's own loading text, so the window reads the same before and after the page is back.
constexpr LangTexts kLoading = {"読み込み中…",   "Loading…",    "加载中…",
                                "불러오는 중…",  "Chargement…", "Caricamento…",
                                "Wird geladen…", "Cargando…",   "Carregando…"};
constexpr LangTexts kStopped = {
    "ウィンドウの内容が停止し、元に戻せませんでした。",
    "The window's content stopped working and could not be restored.",
    "窗口内容停止工作，无法恢复。",
    "창의 내용이 작동을 멈춰 복원할 수 없습니다.",
    "Le contenu de la fenêtre s'est arrêté et n'a pas pu être rétabli.",
    "Il contenuto della finestra si è interrotto e non è stato possibile ripristinarlo.",
    "Der Inhalt des Fensters wurde beendet und konnte nicht wiederhergestellt werden.",
    "El contenido de la ventana se detuvo y no se pudo restablecer.",
    "O conteúdo da janela parou e não pôde ser restaurado."};
constexpr LangTexts kNotAnswering = {"ウィンドウの内容が応答していません。",
                                     "The window's content is not responding.",
                                     "窗口内容没有响应。",
                                     "창의 내용이 응답하지 않습니다.",
                                     "Le contenu de la fenêtre ne répond pas.",
                                     "Il contenuto della finestra non risponde.",
                                     "Der Inhalt des Fensters reagiert nicht.",
                                     "El contenido de la ventana no responde.",
                                     "O conteúdo da janela não está respondendo."};
constexpr LangTexts kRetry = {"再試行",           "Try again",  "重试",
                              "다시 시도",        "Réessayer",  "Riprova",
                              "Erneut versuchen", "Reintentar", "Tentar novamente"};

// The page's canvas and ink, so the notice does not flash another colour over it.
constexpr const char* kStyle =
    ".km-page-notice { background-color: #ffffff; color: #111111; }"
    ".km-page-notice label { font-size: 14px; }";

}  // namespace

std::string_view page_notice_text(PageNoticeKind kind, util::Lang lang) {
  switch (kind) {
    case PageNoticeKind::Loading:
      return util::text_for(kLoading, lang);
    case PageNoticeKind::Stopped:
      return util::text_for(kStopped, lang);
    case PageNoticeKind::NotAnswering:
      return util::text_for(kNotAnswering, lang);
  }
  return {};
}

std::string_view page_notice_retry_label(util::Lang lang) { return util::text_for(kRetry, lang); }

PageNotice::PageNotice(std::function<void()> on_retry) : on_retry_(std::move(on_retry)) {
  root_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
  g_object_ref_sink(root_);
  gtk_widget_set_name(root_, "page-notice");
  GtkStyleContext* style = gtk_widget_get_style_context(root_);
  gtk_style_context_add_class(style, "km-page-notice");
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kStyle, -1, nullptr);
  gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_widget_set_halign(root_, GTK_ALIGN_FILL);
  gtk_widget_set_valign(root_, GTK_ALIGN_FILL);

  GtkWidget* centre = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
  gtk_widget_set_halign(centre, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(centre, GTK_ALIGN_CENTER);
  gtk_widget_set_vexpand(centre, TRUE);
  spinner_ = gtk_spinner_new();
  label_ = gtk_label_new("");
  gtk_label_set_line_wrap(GTK_LABEL(label_), TRUE);
  gtk_label_set_justify(GTK_LABEL(label_), GTK_JUSTIFY_CENTER);
  gtk_label_set_max_width_chars(GTK_LABEL(label_), 60);
  button_ = gtk_button_new_with_label("");
  gtk_widget_set_halign(button_, GTK_ALIGN_CENTER);
  g_signal_connect(button_, "clicked", G_CALLBACK(on_clicked), this);
  gtk_box_pack_start(GTK_BOX(centre), spinner_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(centre), label_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(centre), button_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(root_), centre, TRUE, TRUE, 0);
  // Style for the box's children too.
  for (GtkWidget* child : {label_, button_}) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(child), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  g_object_unref(css);
  gtk_widget_show_all(centre);
  // The window's show_all leaves it hidden.
  gtk_widget_set_no_show_all(root_, TRUE);
  gtk_widget_hide(root_);
}

PageNotice::~PageNotice() {
  if (root_ != nullptr) {
    g_signal_handlers_disconnect_by_data(button_, this);
    g_object_unref(root_);
  }
}

void PageNotice::show(PageNoticeKind kind, util::Lang lang) {
  const bool loading = kind == PageNoticeKind::Loading;
  gtk_label_set_text(GTK_LABEL(label_), std::string(page_notice_text(kind, lang)).c_str());
  gtk_button_set_label(GTK_BUTTON(button_), std::string(page_notice_retry_label(lang)).c_str());
  gtk_widget_set_visible(spinner_, loading);
  gtk_widget_set_visible(button_, !loading);
  if (loading) {
    gtk_spinner_start(GTK_SPINNER(spinner_));
  } else {
    gtk_spinner_stop(GTK_SPINNER(spinner_));
  }
  gtk_widget_show(root_);
  // The one thing to do in the window: Return or Space tries again.
  if (!loading) gtk_widget_grab_focus(button_);
  shown_ = kind;
}

void PageNotice::hide() {
  gtk_spinner_stop(GTK_SPINNER(spinner_));
  gtk_widget_hide(root_);
  shown_.reset();
}

void PageNotice::on_clicked(GtkWidget*, void* data) {
  auto* self = static_cast<PageNotice*>(data);
  guarded("trying the page again", [&] {
    if (self->on_retry_) self->on_retry_();
  });
}

}  // namespace km::shell
