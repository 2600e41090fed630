#include "util/logical_date.h"

#include <charconv>
#include <limits>
#include <optional>
#include <vector>

#include "util/saturating.h"

namespace km::util {
namespace {

// An optional sign, then ASCII digits only, within the signed 64-bit range.
std::optional<int64_t> parse_signed(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') {
    piece.remove_prefix(1);
    if (!piece.empty() && (piece.front() == '-' || piece.front() == '+')) return std::nullopt;
  }
  if (piece.empty()) return std::nullopt;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

}  // namespace

int64_t start_of_day_minutes(std::string_view start_of_day) {
  std::vector<int64_t> numbers;
  size_t begin = 0;
  while (numbers.size() < 2) {
    size_t colon = start_of_day.find(':', begin);
    auto piece =
        start_of_day.substr(begin, colon == std::string_view::npos ? colon : colon - begin);
    if (auto number = parse_signed(piece)) numbers.push_back(*number);
    if (colon == std::string_view::npos) break;
    begin = colon + 1;
  }
  if (numbers.empty()) return 0;
  int64_t minutes = numbers.size() > 1 ? numbers[1] : 0;
  return util::saturating_add(util::saturating_mul(numbers[0], 60), minutes);
}

std::string logical_date(const util::CivilDate& date, int64_t seconds_of_day,
                         std::string_view start_of_day) {
  const int64_t minute_of_day = seconds_of_day / 60;
  if (minute_of_day < start_of_day_minutes(start_of_day)) {
    if (auto previous = util::previous_date(date)) return util::format_date(*previous);
  }
  return util::format_date(date);
}

}  // namespace km::util
