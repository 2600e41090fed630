#include "views/view_json.h"

#include <charconv>
#include <cmath>

namespace km::views {
namespace {

template <class T>
ordered_json optional_json(const std::optional<T>& value) {
  if (!value) return nullptr;
  return ordered_json(*value);
}

}  // namespace

ordered_json score_json(std::optional<float> score) {
  if (!score || !std::isfinite(*score)) return nullptr;
  // The JSON writer only holds doubles. The double nearest the float's shortest text prints as
  // that text, whereas the float widened to double prints all of its binary digits.
  const std::string text = score_text(*score);
  double carrier = 0;
  std::from_chars(text.data(), text.data() + text.size(), carrier);
  return carrier;
}

ordered_json key_seconds_json(const KeySeconds& row) {
  ordered_json json = ordered_json::object();
  json["key"] = row.key;
  json["seconds"] = row.seconds;
  json["color"] = optional_json(row.color);
  return json;
}

ordered_json key_seconds_list_json(const std::vector<KeySeconds>& rows) {
  ordered_json list = ordered_json::array();
  for (const auto& row : rows) list.push_back(key_seconds_json(row));
  return list;
}

ordered_json breakdown_row_json(const ScoreBreakdownRow& row) {
  ordered_json json = ordered_json::object();
  json["key"] = row.key;
  json["seconds"] = row.seconds;
  json["weight"] = row.weight ? ordered_json(int64_t{*row.weight}) : ordered_json(nullptr);
  json["color"] = optional_json(row.color);
  return json;
}

ordered_json analytics_bucket_json(const AnalyticsBucket& bucket) {
  ordered_json json = ordered_json::object();
  json["start"] = bucket.start;
  json["by_category"] = key_seconds_list_json(bucket.by_category);
  json["score"] = score_json(bucket.score);
  json["population_seconds"] = bucket.population_seconds;
  return json;
}

ordered_json timeline_item_json(const TimelineItem& item) {
  // Members appended in order without the map's duplicate search: a timeline has many items.
  ordered_json::object_t members;
  members.reserve(11);
  members.emplace_back("kind", item.kind);
  members.emplace_back("start", item.start);
  members.emplace_back("end", optional_json(item.end));
  members.emplace_back("duration", optional_json(item.duration));
  members.emplace_back("app", optional_json(item.app));
  members.emplace_back("title", optional_json(item.title));
  members.emplace_back("category", optional_json(item.category));
  members.emplace_back("color", optional_json(item.color));
  members.emplace_back("body", optional_json(item.body));
  members.emplace_back("id", optional_json(item.id));
  members.emplace_back("tags", optional_json(item.tags));
  return ordered_json(std::move(members));
}

ordered_json interval_json(const Interval& interval) {
  ordered_json json = ordered_json::object();
  json["start"] = interval.start;
  json["end"] = interval.end;
  return json;
}

}  // namespace km::views
