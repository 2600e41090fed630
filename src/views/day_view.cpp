#include "views/day_view.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "model/categories.h"
#include "storage/event_data.h"
#include "storage/input_metrics_repo.h"
#include "storage/note_repo.h"
#include "storage/screenshot_repo.h"
#include "storage/timer_repo.h"
#include "util/time.h"
#include "views/analytics.h"
#include "views/categorize.h"
#include "views/overlap_index.h"

namespace km::views {
namespace {

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Each distinct data text read once per view.
template <class T, T (*Read)(std::string_view)>
class ReadMemo {
 public:
  const T& get(std::string_view text) {
    if (auto found = cache_.find(text); found != cache_.end()) return found->second;
    return cache_.emplace(std::string(text), Read(text)).first->second;
  }

 private:
  std::unordered_map<std::string, T, TextHash, std::equal_to<>> cache_;
};

std::optional<storage::WebData> read_web_or_none(std::string_view text) {
  auto data = storage::parse_web_data(text);
  if (!data) return std::nullopt;
  return std::move(*data);
}

using WinMemo = ReadMemo<storage::WinData, storage::read_win_data_or_unknown>;
using WebMemo = ReadMemo<std::optional<storage::WebData>, read_web_or_none>;

Result<std::vector<Span>> read_day_spans(sqlite::Connection& conn, std::string_view bucket,
                                         int64_t day_start, int64_t day_end) {
  auto events = storage::events_in_range(conn, bucket, day_start, day_end);
  if (!events) return fail(events.error());
  return clip_spans_to_range(collect_spans(std::move(*events)), day_start, day_end);
}

// The build works on pieces that point at their day span and domain instead of copying the
// data text into every piece: a heavy day has many pieces and few distinct texts.
struct SpanPiece {
  int64_t start = 0;
  int64_t end = 0;
  size_t span = 0;                      // index into the spans it was cut from
  const std::string* domain = nullptr;  // none: no web page overlaps it
};

struct PageSpan {
  int64_t start = 0;
  int64_t end = 0;
  const std::string* domain = nullptr;
};

// For each span in order, its overlap with each interval in order (as clip_to_intervals).
std::vector<SpanPiece> clip_indexed(const std::vector<Span>& spans,
                                    const std::vector<Interval>& intervals) {
  std::vector<SpanPiece> pieces;
  OverlapIndex<Interval> index(intervals);
  const bool ordered = index.ordered();
  for (size_t s = 0; s < spans.size(); ++s) {
    auto [lo, hi] = ordered ? index.candidates(spans[s].start, spans[s].end)
                            : std::pair<size_t, size_t>{0, intervals.size()};
    for (size_t i = lo; i < hi; ++i) {
      const int64_t start = std::max(spans[s].start, intervals[i].start);
      const int64_t end = std::min(spans[s].end, intervals[i].end);
      if (start < end) pieces.push_back({start, end, s, nullptr});
    }
  }
  return pieces;
}

// The domain split of split_by_domains over indexed pieces.
std::vector<SpanPiece> split_indexed(const std::vector<SpanPiece>& segments,
                                     const std::vector<PageSpan>& pages) {
  std::vector<SpanPiece> pieces;
  pieces.reserve(segments.size());
  OverlapIndex<PageSpan> index(pages);
  const bool ordered = index.ordered();
  std::vector<PageSpan> overlaps;
  for (const auto& segment : segments) {
    overlaps.clear();
    auto [lo, hi] = ordered ? index.candidates(segment.start, segment.end)
                            : std::pair<size_t, size_t>{0, pages.size()};
    for (size_t i = lo; i < hi; ++i) {
      const int64_t start = std::max(segment.start, pages[i].start);
      const int64_t end = std::min(segment.end, pages[i].end);
      if (start < end) overlaps.push_back({start, end, pages[i].domain});
    }
    std::stable_sort(overlaps.begin(), overlaps.end(),
                     [](const PageSpan& a, const PageSpan& b) { return a.start < b.start; });
    int64_t cursor = segment.start;
    for (const auto& overlap : overlaps) {
      if (overlap.start > cursor) pieces.push_back({cursor, overlap.start, segment.span, nullptr});
      const int64_t covered = std::max(overlap.start, cursor);
      if (overlap.end > covered) {
        pieces.push_back({covered, overlap.end, segment.span, overlap.domain});
        cursor = overlap.end;
      }
    }
    if (cursor < segment.end) pieces.push_back({cursor, segment.end, segment.span, nullptr});
  }
  return pieces;
}

// A piece's category, found once per distinct (window data, domain) pair.
class PieceMemo {
 public:
  explicit PieceMemo(CategoryMemo& memo) : memo_(memo) {}

  const CategoryMemo::Entry& get(const storage::WinData& data, const std::string* domain) {
    const Key key{&data, domain};
    if (auto found = cache_.find(key); found != cache_.end()) return *found->second;
    const auto& entry = memo_.get(data.app, data.title, domain ? *domain : std::string_view());
    cache_.emplace(key, &entry);
    return entry;
  }

 private:
  using Key = std::pair<const void*, const void*>;
  struct KeyHash {
    size_t operator()(const Key& key) const {
      return std::hash<const void*>{}(key.first) * 31 + std::hash<const void*>{}(key.second);
    }
  };
  CategoryMemo& memo_;
  std::unordered_map<Key, const CategoryMemo::Entry*, KeyHash> cache_;
};

// Steps of the build that total active window and web time.
struct ActiveTotals {
  KeySums apps, titles, categories;
  KeyColors category_colors;
  ColorTally app_colors, title_colors;
  int64_t total_active = 0;
};

void add_active_piece(const SpanPiece& piece, const storage::WinData& data, PieceMemo& pieces,
                      ActiveTotals& totals) {
  const int64_t length = piece.end - piece.start;
  const auto& match = pieces.get(data, piece.domain);
  totals.category_colors.try_emplace(match.key, match.match.color);
  if (!match.uncategorized) {
    totals.app_colors.add(data.app, match.match.color, length);
    if (!data.title.empty()) totals.title_colors.add(data.title, match.match.color, length);
  }
  totals.apps.add(data.app, length);
  if (!data.title.empty()) totals.titles.add(data.title, length);
  totals.categories.add(match.key, length);
  totals.total_active += length;
}

// Active web pieces whose data reads with a domain, totalled per domain.
std::vector<KeySeconds> web_totals(const std::vector<SpanPiece>& active_web,
                                   const std::vector<const storage::WebData*>& web_of_span,
                                   CategoryMemo& memo) {
  KeySums sums;
  ColorTally colors;
  for (const auto& piece : active_web) {
    const storage::WebData* data = web_of_span[piece.span];
    if (!data || data->domain.empty()) continue;
    const int64_t length = piece.end - piece.start;
    const auto& match = memo.get("", data->title, data->domain);
    if (!match.uncategorized) colors.add(data->domain, match.match.color, length);
    sums.add(data->domain, length);
  }
  return totals_with_dominant_colors(std::move(sums).sorted(), colors);
}

TimelineItem event_item(const SpanPiece& piece, const storage::WinData& data, PieceMemo& pieces) {
  const auto& match = pieces.get(data, piece.domain);
  TimelineItem item;
  item.kind = kItemEvent;
  item.start = piece.start;
  item.end = piece.end;
  item.duration = piece.end - piece.start;
  item.app = data.app;
  item.title = data.title;
  item.category = match.match.path;
  item.color = match.match.color;
  return item;
}

bool by_start(const TimelineItem& a, const TimelineItem& b) { return a.start < b.start; }

// The stable order by start of events followed by notes: at equal start events stay before
// notes and each kind keeps its order. Both lists are nearly always in order already (events
// as read, notes by creation time), so a merge does what a stable sort of the whole would.
std::vector<TimelineItem> merge_by_start(std::vector<TimelineItem> events,
                                         std::vector<TimelineItem> notes) {
  if (!std::is_sorted(events.begin(), events.end(), by_start)) {
    std::stable_sort(events.begin(), events.end(), by_start);
  }
  if (!std::is_sorted(notes.begin(), notes.end(), by_start)) {
    std::stable_sort(notes.begin(), notes.end(), by_start);
  }
  std::vector<TimelineItem> items;
  items.reserve(events.size() + notes.size());
  std::merge(std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()),
             std::make_move_iterator(notes.begin()), std::make_move_iterator(notes.end()),
             std::back_inserter(items), by_start);
  return items;
}

}  // namespace

std::vector<Span> collect_spans(std::vector<storage::StoredEvent> events) {
  std::vector<Span> spans;
  spans.reserve(events.size());
  for (auto& event : events) {
    spans.push_back({event.starttime, event.endtime, std::move(event.data)});
  }
  return spans;
}

Result<DayView> build_day_view(sqlite::Connection& conn, std::string_view date,
                               const ViewSettings& settings, bool hourly_buckets, int64_t now) {
  auto categories = load_day_categories(conn);
  if (!categories) return fail(categories.error());
  auto own = own_device_bucket_ids(conn);
  if (!own) return fail(own.error());
  return build_day_data(conn, date, settings, hourly_buckets, now, own->window, own->afk, own->web,
                        **categories);
}

Result<DayView> build_day_data(sqlite::Connection& conn, std::string_view date,
                               const ViewSettings& settings, bool hourly_buckets, int64_t now,
                               std::string_view window_bucket, std::string_view afk_bucket,
                               std::string_view web_bucket,
                               const std::vector<CompiledCategory>& categories) {
  // A malformed date is refused before the stored categories are looked at.
  if (auto bounds = util::logical_day_bounds(date, settings.start_of_day); !bounds) {
    return fail(bounds.error());
  }
  auto defs = model::load_categories(conn);
  if (!defs) return fail(defs.error());
  // The compiled list is the caller's; only the weights come from the stored list.
  DayCategories set{categories, category_weight_map(*defs), nullptr};
  return build_day_data(conn, date, settings, hourly_buckets, now, window_bucket, afk_bucket,
                        web_bucket, set);
}

Result<DayView> build_day_data(sqlite::Connection& conn, std::string_view date,
                               const ViewSettings& settings, bool hourly_buckets, int64_t now,
                               std::string_view window_bucket, std::string_view afk_bucket,
                               std::string_view web_bucket, const DayCategories& categories) {
  CategoryMemo memo(categories);
  return build_day_data(conn, date, settings, hourly_buckets, now, window_bucket, afk_bucket,
                        web_bucket, categories, memo);
}

Result<DayView> build_day_data(sqlite::Connection& conn, std::string_view date,
                               const ViewSettings& settings, bool hourly_buckets, int64_t now,
                               std::string_view window_bucket, std::string_view afk_bucket,
                               std::string_view web_bucket, const DayCategories& categories,
                               CategoryMemo& memo) {
  auto bounds = util::logical_day_bounds(date, settings.start_of_day);
  if (!bounds) return fail(bounds.error());
  const auto [day_start, day_end] = *bounds;

  auto day_spans = read_day_spans(conn, window_bucket, day_start, day_end);
  if (!day_spans) return fail(day_spans.error());
  auto afk_spans = read_day_spans(conn, afk_bucket, day_start, day_end);
  if (!afk_spans) return fail(afk_spans.error());
  // Present events may overlap (a clock stepped back, imported or synced records): each second
  // of presence counts once.
  const auto present =
      merge_overlapping(compact_day_items(parse_afk_events(*afk_spans, storage::kStatusPresent)));

  DayView view;
  view.date = std::string(date);
  view.afk = compact_day_items(parse_afk_events(*afk_spans, storage::kStatusAway));

  auto web_spans = read_day_spans(conn, web_bucket, day_start, day_end);
  if (!web_spans) return fail(web_spans.error());

  // Each distinct data text is read once; spans point at their reading.
  WinMemo win;
  WebMemo web;
  std::vector<const storage::WinData*> win_of_span;
  win_of_span.reserve(day_spans->size());
  for (const auto& span : *day_spans) win_of_span.push_back(&win.get(span.data));
  std::vector<const storage::WebData*> web_of_span;
  std::vector<PageSpan> pages;
  web_of_span.reserve(web_spans->size());
  for (const auto& span : *web_spans) {
    const auto& data = web.get(span.data);
    web_of_span.push_back(data ? &*data : nullptr);
    if (data && !data->domain.empty()) pages.push_back({span.start, span.end, &data->domain});
  }

  std::vector<SpanPiece> whole_spans;
  whole_spans.reserve(day_spans->size());
  for (size_t s = 0; s < day_spans->size(); ++s) {
    whole_spans.push_back({(*day_spans)[s].start, (*day_spans)[s].end, s, nullptr});
  }
  const auto active_segments = clip_indexed(*day_spans, present);
  const auto active_pieces = split_indexed(active_segments, pages);
  const auto timeline_pieces = split_indexed(whole_spans, pages);
  const auto active_web = clip_indexed(*web_spans, present);

  PieceMemo piece_memo(memo);
  ActiveTotals totals;
  for (const auto& piece : active_pieces) {
    add_active_piece(piece, *win_of_span[piece.span], piece_memo, totals);
  }
  view.total_active = totals.total_active;
  for (const auto& span : *day_spans) view.total_span += span.end - span.start;
  view.event_count = static_cast<int64_t>(active_segments.size());
  view.by_app = totals_with_dominant_colors(std::move(totals.apps).sorted(), totals.app_colors);
  view.by_title =
      totals_with_dominant_colors(std::move(totals.titles).sorted(), totals.title_colors);
  view.by_category =
      collect_intervals(std::move(totals.categories).sorted(), totals.category_colors);
  view.by_domain = web_totals(active_web, web_of_span, memo);

  auto scored = compute_score(view.by_category, categories.weights);
  view.score = scored.score;
  view.score_population_seconds = scored.population_seconds;
  view.score_breakdown = std::move(scored.breakdown);

  if (hourly_buckets) {
    auto boundaries = day_hour_starts(date, settings.start_of_day);
    if (!boundaries) return fail(boundaries.error());
    std::vector<ActivityPiece> pieces;
    pieces.reserve(active_pieces.size());
    for (const auto& piece : active_pieces) {
      pieces.push_back({(*day_spans)[piece.span].data, piece.start, piece.end,
                        piece.domain ? *piece.domain : std::string()});
    }
    view.buckets = build_time_buckets(pieces, *boundaries, memo, categories.weights);
  }

  std::vector<TimelineItem> events;
  events.reserve(timeline_pieces.size());
  for (const auto& piece : timeline_pieces) {
    events.push_back(event_item(piece, *win_of_span[piece.span], piece_memo));
  }
  auto notes = storage::list_notes_between(conn, day_start, day_end);
  if (!notes) return fail(notes.error());
  std::vector<TimelineItem> note_items;
  note_items.reserve(notes->size());
  for (auto& note : *notes) {
    TimelineItem item;
    item.kind = kItemNote;
    item.start = note.created_at;
    item.id = note.id;
    item.body = std::move(note.body);
    item.tags = std::move(note.tags);
    note_items.push_back(std::move(item));
  }
  view.items = merge_by_start(std::move(events), std::move(note_items));

  const int64_t start_ms = day_start * 1000;
  const int64_t end_ms = day_end * 1000;
  if (settings.screenshot_enabled) {
    auto shots = storage::screenshots_in_range(conn, start_ms, end_ms);
    if (!shots) return fail(shots.error());
    for (auto& shot : *shots) {
      if (!shot.analysis) continue;
      view.screenshots.push_back(
          {shot.captured_at, std::move(shot.app), std::move(*shot.analysis)});
    }
  }

  auto metrics = storage::input_metrics_between(conn, start_ms, end_ms);
  if (!metrics) return fail(metrics.error());
  if (!metrics->empty()) {
    InputTotals input;
    for (const auto& row : *metrics) {
      input.key_count += row.key_count;
      input.click_count += row.click_count;
      input.move_px += row.move_px;
    }
    view.input = input;
  }

  auto timers = load_timer_totals(conn, day_start, day_end, now);
  if (!timers) return fail(timers.error());
  for (auto& [tag, seconds] : *timers) view.by_timer_tag.push_back({std::move(tag), seconds, {}});

  view.min_event_duration = settings.min_event_duration;
  return view;
}

Result<KeyPairs> load_timer_totals(sqlite::Connection& conn, int64_t range_start, int64_t range_end,
                                   int64_t now) {
  auto sessions = storage::timer_sessions_overlapping(conn, range_start, range_end);
  if (!sessions) return fail(sessions.error());
  KeyPairs pairs;
  for (auto& session : *sessions) {
    const int64_t end = session.end.value_or(now);
    const int64_t seconds = std::min(range_end, end) - std::max(range_start, session.start);
    if (seconds <= 0) continue;
    pairs.emplace_back(std::move(session.tag), seconds);
  }
  return sum_by_key(std::move(pairs));
}

}  // namespace km::views
