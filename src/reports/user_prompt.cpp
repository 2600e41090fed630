#include "reports/user_prompt.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "util/time.h"

namespace km::reports {
namespace {

const std::array<std::array<std::string_view, kReportPromptKeys>, util::kLangCount> kPromptTexts = {{
    // ja
    {{
        "対象日:",                                                                   // 0
        "アクティブ時間:",                                                           // 1
        "記録範囲:",                                                                 // 2
        "【作業セッション（時系列・これを主な叙述材料にする）】\n",                  // 3
        " 主に:",                                                                    // 4
        "約",                                                                        // 5
        "【カテゴリ別（上位）】\n",                                                  // 6
        "【アプリ別（上位）】\n",                                                    // 7
        "【主なウィンドウタイトル（上位・具体的な作業内容の手がかり）】\n",          // 8
        "【訪問ドメイン別（上位・閲覧したサイト）】\n",                              // 9
        "【手動記録した作業区間（タグ別合計時間）】\n",                              // 10
        "【手動メモ】\n",                                                            // 11
        "（なし）\n",                                                                // 12
        "\n【画面から読み取れた作業内容（時刻順・叙述の素材にする）】\n",            // 13
        "\n【入力の傾向（参考・集中度のヒント。本文に数値そのものは書かない）】\n",  // 14
        "打鍵",                                                                      // 15
        "回 / クリック",                                                             // 16
        "回 / マウス移動",                                                           // 17
        "px",                                                                        // 18
        "\n【生産性（以下はユーザー設定の重みに基づく集計値。新たな数値は作らず、この範囲で叙述する"
        "）】\n",            // 19
        "生産性スコア:",     // 20
        "/ +2.0（判定対象",  // 21
        "）",                // 22
        "除外",              // 23
    }},
    // en
    {{
        "Date:",                                                                  // 0
        "Active time:",                                                           // 1
        "Record span:",                                                           // 2
        "[Work sessions (chronological — use as primary narrative material)]\n",  // 3
        " mainly:",                                                               // 4
        "~",                                                                      // 5
        "[By category (top)]\n",                                                  // 6
        "[By app (top)]\n",                                                       // 7
        "[Main window titles (top — clues about specific work)]\n",               // 8
        "[Visited domains (top — browsed sites)]\n",                              // 9
        "[Manually tracked work (total time by tag)]\n",                          // 10
        "[Manual notes]\n",                                                       // 11
        "(none)\n",                                                               // 12
        "\n[Screen content inferred from screenshots (chronological — use as narrative "
        "material)]\n",  // 13
        "\n[Input pattern (reference — hint for focus level; do not include raw numbers in the "
        "report body)]\n",         // 14
        "keystrokes",              // 15
        "times / clicks",          // 16
        "times / mouse movement",  // 17
        "px",                      // 18
        "\n[Productivity (values below are computed from user-configured weights; do not invent "
        "new numbers — narrate within this range)]\n",  // 19
        "Productivity score:",                          // 20
        "/ +2.0 (evaluated",                            // 21
        ")",                                            // 22
        "excluded",                                     // 23
    }},
    // zh
    {{
        "日期:",                                                                           // 0
        "活跃时间:",                                                                       // 1
        "记录范围:",                                                                       // 2
        "[工作会话（时间顺序——作为主要叙述材料）]\n",                                      // 3
        " 主要:",                                                                          // 4
        "~",                                                                               // 5
        "[按类别（前几名）]\n",                                                            // 6
        "[按应用（前几名）]\n",                                                            // 7
        "[主要窗口标题（前几名——具体工作内容的线索）]\n",                                  // 8
        "[访问的域名（前几名——浏览的网站）]\n",                                            // 9
        "【手动记录的工作区间（按标签合计时间）】\n",                                      // 10
        "[手动备注]\n",                                                                    // 11
        "（无）\n",                                                                        // 12
        "\n[从截图推断的屏幕内容（时间顺序——作为叙述材料）]\n",                            // 13
        "\n[输入规律（参考——集中度提示；报告正文不得写入原始数值）]\n",                    // 14
        "按键",                                                                            // 15
        "次 / 点击",                                                                       // 16
        "次 / 鼠标移动",                                                                   // 17
        "px",                                                                              // 18
        "\n[生产力（以下数值基于用户配置的权重计算；不得创造新数值——在此范围内叙述）]\n",  // 19
        "生产力得分:",                                                                     // 20
        "/ +2.0（评估对象",                                                                // 21
        "）",                                                                              // 22
        "已排除",                                                                          // 23
    }},
    // ko
    {{
        "날짜:",                                                                   // 0
        "활성 시간:",                                                              // 1
        "기록 범위:",                                                              // 2
        "[작업 세션(시간순 — 주요 서술 자료로 사용)]\n",                           // 3
        " 주로:",                                                                  // 4
        "~",                                                                       // 5
        "[카테고리별(상위)]\n",                                                    // 6
        "[앱별(상위)]\n",                                                          // 7
        "[주요 창 제목(상위 — 구체적인 작업 내용의 단서)]\n",                      // 8
        "[방문한 도메인(상위 — 열람한 사이트)]\n",                                 // 9
        "[수동 기록 작업 구간(태그별 합계 시간)]\n",                               // 10
        "[수동 메모]\n",                                                           // 11
        "(없음)\n",                                                                // 12
        "\n[스크린샷에서 추론된 화면 내용(시간순 — 서술 자료로 사용)]\n",          // 13
        "\n[입력 패턴(참고 — 집중도 힌트; 보고서 본문에 원시 수치 포함 금지)]\n",  // 14
        "키 입력",                                                                 // 15
        "회 / 클릭",                                                               // 16
        "회 / 마우스 이동",                                                        // 17
        "px",                                                                      // 18
        "\n[생산성(아래 수치는 사용자 설정 가중치 기반 집계값; 새로운 수치를 만들지 말고 이 범위 "
        "내에서 서술)]\n",   // 19
        "생산성 점수:",      // 20
        "/ +2.0(평가 대상",  // 21
        ")",                 // 22
        "제외",              // 23
    }},
    // fr
    {{
        "Date :",             // 0
        "Temps actif :",      // 1
        "Plage du relevé :",  // 2
        "[Sessions de travail (chronologique — à utiliser comme matériau narratif "
        "principal)]\n",                                                                // 3
        " principalement :",                                                            // 4
        "~",                                                                            // 5
        "[Par catégorie (top)]\n",                                                      // 6
        "[Par application (top)]\n",                                                    // 7
        "[Principaux titres de fenêtres (top — indices sur le travail spécifique)]\n",  // 8
        "[Domaines visités (top — sites consultés)]\n",                                 // 9
        "[Travail chronométré manuellement (temps total par étiquette)]\n",             // 10
        "[Notes manuelles]\n",                                                          // 11
        "(aucun)\n",                                                                    // 12
        "\n[Contenu de l'écran déduit des captures (chronologique — à utiliser comme matériau "
        "narratif)]\n",  // 13
        "\n[Schéma de saisie (référence — indice de niveau de concentration ; ne pas inclure "
        "les chiffres bruts dans le corps du rapport)]\n",  // 14
        "frappes",                                          // 15
        "fois / clics",                                     // 16
        "fois / mouvement souris",                          // 17
        "px",                                               // 18
        "\n[Productivité (valeurs ci-dessous calculées à partir des pondérations configurées "
        "par l'utilisateur ; ne pas inventer de nouveaux chiffres — narrer dans cette "
        "plage)]\n",                // 19
        "Score de productivité :",  // 20
        "/ +2.0 (évalué",           // 21
        ")",                        // 22
        "exclu",                    // 23
    }},
    // it
    {{
        "Data:",                                                                             // 0
        "Tempo attivo:",                                                                     // 1
        "Intervallo del registro:",                                                          // 2
        "[Sessioni di lavoro (cronologico — usare come materiale narrativo principale)]\n",  // 3
        " principalmente:",                                                                  // 4
        "~",                                                                                 // 5
        "[Per categoria (top)]\n",                                                           // 6
        "[Per app (top)]\n",                                                                 // 7
        "[Principali titoli di finestre (top — indizi sul lavoro specifico)]\n",             // 8
        "[Domini visitati (in alto — siti consultati)]\n",                                   // 9
        "[Lavoro registrato manualmente (tempo totale per tag)]\n",                          // 10
        "[Note manuali]\n",                                                                  // 11
        "(nessuno)\n",                                                                       // 12
        "\n[Contenuto della schermata dedotto dagli screenshot (cronologico — usare come materiale "
        "narrativo)]\n",  // 13
        "\n[Schema di input (riferimento — indicatore del livello di concentrazione; non includere "
        "numeri grezzi nel corpo del rapporto)]\n",  // 14
        "battute",                                   // 15
        "volte / clic",                              // 16
        "volte / movimento mouse",                   // 17
        "px",                                        // 18
        "\n[Produttività (i valori seguenti sono calcolati in base ai pesi configurati "
        "dall'utente; non inventare nuovi numeri — narrare entro questo intervallo)]\n",  // 19
        "Punteggio produttività:",                                                        // 20
        "/ +2.0 (valutato",                                                               // 21
        ")",                                                                              // 22
        "escluso",                                                                        // 23
    }},
    // de
    {{
        "Datum:",                                                                        // 0
        "Aktive Zeit:",                                                                  // 1
        "Aufzeichnungszeitraum:",                                                        // 2
        "[Arbeitssitzungen (chronologisch — als primäres Erzählmaterial verwenden)]\n",  // 3
        " hauptsächlich:",                                                               // 4
        "~",                                                                             // 5
        "[Nach Kategorie (Top)]\n",                                                      // 6
        "[Nach App (Top)]\n",                                                            // 7
        "[Hauptfenstertitel (Top — Hinweise auf spezifische Arbeit)]\n",                 // 8
        "[Besuchte Domains (oben — aufgerufene Seiten)]\n",                              // 9
        "[Manuell erfasste Arbeit (Gesamtzeit nach Tag)]\n",                             // 10
        "[Manuelle Notizen]\n",                                                          // 11
        "(keine)\n",                                                                     // 12
        "\n[Aus Screenshots abgeleiteter Bildschirminhalt (chronologisch — als Erzählmaterial "
        "verwenden)]\n",  // 13
        "\n[Eingabemuster (Referenz — Hinweis auf Konzentrationsniveau; keine Rohdaten in den "
        "Berichtskörper aufnehmen)]\n",  // 14
        "Tastenanschläge",               // 15
        "mal / Klicks",                  // 16
        "mal / Mausbewegung",            // 17
        "px",                            // 18
        "\n[Produktivität (nachfolgende Werte werden aus benutzerdefinierten Gewichtungen "
        "berechnet; keine neuen Zahlen erfinden — innerhalb dieses Bereichs beschreiben)]\n",  // 19
        "Produktivitätsscore:",                                                                // 20
        "/ +2.0 (bewertet",                                                                    // 21
        ")",                                                                                   // 22
        "ausgeschlossen",                                                                      // 23
    }},
    // es
    {{
        "Fecha:",                                                                          // 0
        "Tiempo activo:",                                                                  // 1
        "Rango del registro:",                                                             // 2
        "[Sesiones de trabajo (cronológico — usar como material narrativo principal)]\n",  // 3
        " principalmente:",                                                                // 4
        "~",                                                                               // 5
        "[Por categoría (top)]\n",                                                         // 6
        "[Por aplicación (top)]\n",                                                        // 7
        "[Títulos de ventana principales (top — pistas sobre el trabajo específico)]\n",   // 8
        "[Dominios visitados (arriba — sitios consultados)]\n",                            // 9
        "[Trabajo registrado manualmente (tiempo total por etiqueta)]\n",                  // 10
        "[Notas manuales]\n",                                                              // 11
        "(ninguno)\n",                                                                     // 12
        "\n[Contenido de pantalla inferido de capturas (cronológico — usar como material "
        "narrativo)]\n",  // 13
        "\n[Patrón de entrada (referencia — indicador del nivel de concentración; no incluir "
        "cifras brutas en el cuerpo del informe)]\n",  // 14
        "pulsaciones",                                 // 15
        "veces / clics",                               // 16
        "veces / movimiento del ratón",                // 17
        "px",                                          // 18
        "\n[Productividad (los valores a continuación se calculan a partir de los pesos "
        "configurados por el usuario; no inventes nuevas cifras — narra dentro de este "
        "rango)]\n",                     // 19
        "Puntuación de productividad:",  // 20
        "/ +2.0 (evaluado",              // 21
        ")",                             // 22
        "excluido",                      // 23
    }},
    // pt
    {{
        "Data:",                                                                           // 0
        "Tempo ativo:",                                                                    // 1
        "Intervalo do registro:",                                                          // 2
        "[Sessões de trabalho (cronológico — usar como material narrativo principal)]\n",  // 3
        " principalmente:",                                                                // 4
        "~",                                                                               // 5
        "[Por categoria (top)]\n",                                                         // 6
        "[Por aplicativo (top)]\n",                                                        // 7
        "[Títulos de janela principais (top — pistas sobre o trabalho específico)]\n",     // 8
        "[Domínios visitados (topo — sites acessados)]\n",                                 // 9
        "[Trabalho registrado manualmente (tempo total por tag)]\n",                       // 10
        "[Notas manuais]\n",                                                               // 11
        "(nenhum)\n",                                                                      // 12
        "\n[Conteúdo da tela inferido de capturas (cronológico — usar como material "
        "narrativo)]\n",  // 13
        "\n[Padrão de entrada (referência — indicador do nível de concentração; não incluir "
        "números brutos no corpo do relatório)]\n",  // 14
        "teclas",                                    // 15
        "vezes / cliques",                           // 16
        "vezes / movimento do mouse",                // 17
        "px",                                        // 18
        "\n[Produtividade (os valores abaixo são calculados com base nos pesos configurados "
        "pelo usuário; não invente novos números — narre dentro deste intervalo)]\n",  // 19
        "Pontuação de produtividade:",                                                 // 20
        "/ +2.0 (avaliado",                                                            // 21
        ")",                                                                           // 22
        "excluído",                                                                    // 23
    }},
}};

enum Key : size_t {
  kDateLabel = 0,
  kActiveLabel,
  kSpanLabel,
  kSessionsHeading,
  kMainlyMarker,
  kApproxMarker,
  kCategoriesHeading,
  kAppsHeading,
  kTitlesHeading,
  kDomainsHeading,
  kTagsHeading,
  kNotesHeading,
  kNonePlaceholder,
  kScreenHeading,
  kInputHeading,
  kKeystrokesWord,
  kClicksWords,
  kMoveWords,
  kPixelUnit,
  kProductivityHeading,
  kScoreLabel,
  kScoreScale,
  kPopulationCloser,
  kExcludedWord,
};

constexpr int64_t kJoinGap = 600;
constexpr int64_t kShortSession = 300;
constexpr size_t kFixedRows = 8;
constexpr size_t kSessionTitles = 3;

void absorb_into(WorkSession& into, WorkSession& from) {
  into.start = std::min(into.start, from.start);
  into.end = std::max(into.end, from.end);
  into.seconds += from.seconds;
  // The smaller map goes into the larger: a chain of absorptions stays near linear.
  if (from.title_seconds.size() > into.title_seconds.size()) {
    std::swap(from.title_seconds, into.title_seconds);
  }
  for (const auto& [title, seconds] : from.title_seconds) into.title_seconds[title] += seconds;
}

bool joins(const WorkSession& last, const std::string& label, int64_t start) {
  return last.label == label && start - last.end <= kJoinGap;
}

void append_totals(std::string& out, const std::vector<views::KeySeconds>& rows, size_t limit) {
  const size_t n = std::min(limit, rows.size());
  for (size_t i = 0; i < n; ++i) {
    out.append(fmt::format("- {}: {}\n", rows[i].key, format_duration(rows[i].seconds)));
  }
}

// The indices shown of n screenshots with room for k lines: spread evenly, first and last kept.
std::vector<size_t> chosen_screenshots(size_t n, size_t k) {
  std::vector<size_t> chosen;
  if (k >= n) {
    for (size_t i = 0; i < n; ++i) chosen.push_back(i);
    return chosen;
  }
  const size_t d = k == 1 ? 1 : k - 1;
  for (size_t i = 0; i < k; ++i) chosen.push_back(i * (n - 1) / d);
  return chosen;
}

std::string signed_score(float score) {
  // One decimal; the score is already rounded, this only fixes the form.
  std::string text = fmt::format("{:.1f}", score);
  if (text == "-0.0") text = "0.0";
  return text.front() == '-' ? text : "+" + text;
}

}  // namespace

const std::array<ShrinkLevel, kShrinkLevels> kReportShrinkLadder = {{
    {std::nullopt, std::nullopt, kAllLines, 8, 8, 8, 8},
    {std::nullopt, std::nullopt, 8, 8, 8, 8, 8},
    {std::nullopt, std::nullopt, 4, 8, 8, 8, 8},
    {std::nullopt, std::nullopt, 2, 8, 8, 8, 8},
    {std::nullopt, std::nullopt, 1, 8, 8, 8, 8},
    {std::nullopt, std::nullopt, 0, 8, 8, 8, 8},
    {std::nullopt, std::nullopt, 0, 5, 5, 8, 8},
    {std::nullopt, std::nullopt, 0, 3, 3, 8, 8},
    {std::nullopt, std::nullopt, 0, 0, 0, 8, 8},
    {20, std::nullopt, 0, 0, 0, 8, 8},
    {10, std::nullopt, 0, 0, 0, 8, 8},
    {10, std::nullopt, 0, 0, 0, 5, 5},
    {10, std::nullopt, 0, 0, 0, 3, 3},
    {10, 5, 0, 0, 0, 3, 3},
    {10, 2, 0, 0, 0, 3, 3},
    {10, 0, 0, 0, 0, 3, 3},
}};

std::string_view report_prompt_text(util::Lang lang, size_t key) {
  return kPromptTexts[static_cast<size_t>(lang)][key];
}

std::string format_duration(int64_t seconds) {
  const int64_t s = std::max<int64_t>(seconds, 0);
  const int64_t hours = s / 3600;
  const int64_t minutes = s % 3600 / 60;
  if (s < 3600) return fmt::format("{}m", minutes);
  return fmt::format("{}h {}m", hours, minutes);
}

std::string format_clock(int64_t unix_ms) {
  // Floor division: an instant before 1970 still falls in its own minute.
  int64_t secs = unix_ms / 1000;
  if (unix_ms % 1000 < 0) --secs;
  auto local = util::local_from_secs(secs);
  if (!local) return "00:00";
  return fmt::format("{:02}:{:02}", local->seconds_of_day / 3600,
                     local->seconds_of_day % 3600 / 60);
}

std::string truncate_label(std::string_view text, std::optional<size_t> limit) {
  if (!limit) return std::string(text);
  std::string cut = util::truncate_chars(text, *limit);
  if (cut.size() == text.size()) return cut;
  return cut + "…";
}

std::vector<WorkSession> build_work_sessions(const std::vector<views::TimelineItem>& items) {
  std::vector<WorkSession> sessions;
  for (const auto& item : items) {
    if (item.kind != views::kItemEvent) continue;
    std::string label;
    if (item.category) {
      for (size_t i = 0; i < item.category->size(); ++i) {
        if (i > 0) label.push_back('/');
        label.append((*item.category)[i]);
      }
    }
    const int64_t start = item.start;
    const int64_t end = item.end.value_or(start);
    const int64_t seconds = item.duration.value_or(std::max<int64_t>(end - start, 0));
    if (!sessions.empty() && joins(sessions.back(), label, start)) {
      WorkSession& last = sessions.back();
      last.end = std::max(last.end, end);
      last.seconds += seconds;
      if (item.title) last.title_seconds[*item.title] += seconds;
      continue;
    }
    WorkSession session{std::move(label), start, end, seconds, {}};
    if (item.title) session.title_seconds[*item.title] += seconds;
    sessions.push_back(std::move(session));
  }

  // Short sessions are absorbed in order: everything before the first short session is long,
  // and absorbing only makes a neighbour longer, so one pass with the long ones on a stack
  // absorbs exactly as repeated "take the first short session" would.
  std::vector<WorkSession> absorbed;
  size_t left = sessions.size();
  for (size_t j = 0; j < sessions.size(); ++j) {
    WorkSession& cur = sessions[j];
    if (cur.seconds >= kShortSession || left < 2) {
      absorbed.push_back(std::move(cur));
      continue;
    }
    --left;
    const bool has_next = j + 1 < sessions.size();
    if (absorbed.empty() || (has_next && sessions[j + 1].seconds > absorbed.back().seconds)) {
      absorb_into(sessions[j + 1], cur);
    } else {
      absorb_into(absorbed.back(), cur);
    }
  }
  sessions = std::move(absorbed);

  std::vector<WorkSession> merged;
  for (auto& session : sessions) {
    if (!merged.empty() && joins(merged.back(), session.label, session.start)) {
      absorb_into(merged.back(), session);
      continue;
    }
    merged.push_back(std::move(session));
  }
  return merged;
}

std::vector<std::string> top_session_titles(const WorkSession& session) {
  std::vector<std::pair<std::string, int64_t>> titles(session.title_seconds.begin(),
                                                      session.title_seconds.end());
  std::sort(titles.begin(), titles.end(), [](const auto& a, const auto& b) {
    return views::total_order(a.first, a.second, b.first, b.second);
  });
  std::vector<std::string> top;
  for (size_t i = 0; i < titles.size() && i < kSessionTitles; ++i) {
    top.push_back(std::move(titles[i].first));
  }
  return top;
}

std::string render_report_prompt(const views::DayView& day, util::Lang lang,
                                 const ShrinkLevel& level) {
  auto T = [lang](size_t key) { return report_prompt_text(lang, key); };
  std::string out;
  out.append(fmt::format("{} {}\n", T(kDateLabel), day.date));
  out.append(fmt::format("{} {} / {} {}\n\n", T(kActiveLabel), format_duration(day.total_active),
                         T(kSpanLabel), format_duration(day.total_span)));

  const auto sessions = build_work_sessions(day.items);
  if (!sessions.empty()) {
    out.append(T(kSessionsHeading));
    for (const auto& session : sessions) {
      out.append(fmt::format("- {}–{} {}{} [{}]", format_clock(session.start * 1000),
                             format_clock(session.end * 1000), T(kApproxMarker),
                             format_duration(session.seconds), session.label));
      const auto titles = top_session_titles(session);
      if (!titles.empty()) {
        out.append(T(kMainlyMarker)).push_back(' ');
        for (size_t i = 0; i < titles.size(); ++i) {
          if (i > 0) out.append(" / ");
          out.append(truncate_label(titles[i], level.max_label_chars));
        }
      }
      out.push_back('\n');
    }
    out.push_back('\n');
  }

  // A heading, its first rows and an empty line; `always` keeps the heading without rows.
  auto totals_section = [&](size_t heading, const std::vector<views::KeySeconds>& rows,
                            size_t limit, bool always) {
    if (!always && (rows.empty() || limit == 0)) return;
    out.append(T(heading));
    append_totals(out, rows, limit);
    out.push_back('\n');
  };
  totals_section(kCategoriesHeading, day.by_category, kFixedRows, true);
  totals_section(kAppsHeading, day.by_app, level.max_apps, true);
  totals_section(kTitlesHeading, day.by_title, level.max_titles, false);
  totals_section(kDomainsHeading, day.by_domain, level.max_domains, false);
  totals_section(kTagsHeading, day.by_timer_tag, level.max_tags, false);

  out.append(T(kNotesHeading));
  size_t notes = 0;
  for (const auto& item : day.items) {
    if (item.kind != views::kItemNote || !item.body) continue;
    if (level.max_notes && notes == *level.max_notes) break;
    out.append(fmt::format("- {}\n", *item.body));
    ++notes;
  }
  if (notes == 0) out.append(T(kNonePlaceholder));

  if (level.max_screen_lines != 0 && !day.screenshots.empty()) {
    out.append(T(kScreenHeading));
    for (size_t index : chosen_screenshots(day.screenshots.size(), level.max_screen_lines)) {
      const auto& shot = day.screenshots[index];
      out.append(fmt::format("- {} {}: {}\n", format_clock(shot.captured_at), shot.app.value_or(""),
                             shot.analysis));
    }
  }

  if (day.input) {
    out.append(T(kInputHeading));
    out.append(fmt::format("{} {} {} {} {} {} {}\n", T(kKeystrokesWord), day.input->key_count,
                           T(kClicksWords), day.input->click_count, T(kMoveWords),
                           day.input->move_px, T(kPixelUnit)));
  }

  if (day.score) {
    out.append(T(kProductivityHeading));
    out.append(fmt::format("{} {} {} {}{}\n", T(kScoreLabel), signed_score(*day.score),
                           T(kScoreScale), format_duration(day.score_population_seconds),
                           T(kPopulationCloser)));
    const size_t n = std::min(kFixedRows, day.score_breakdown.size());
    for (size_t i = 0; i < n; ++i) {
      const auto& row = day.score_breakdown[i];
      const std::string weight = row.weight ? fmt::format("{:+}", static_cast<int>(*row.weight))
                                            : std::string(T(kExcludedWord));
      out.append(fmt::format("- {} [{}]: {}\n", row.key, weight, format_duration(row.seconds)));
    }
  }
  return out;
}

}  // namespace km::reports
