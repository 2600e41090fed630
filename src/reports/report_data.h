// The day a report is written from: the day view of this device, or of every recording device
// merged. Records that are not kept per device (notes, screenshots, input counts, timer
// sessions) come once, from this device's view.
//
// The caller holds the Db lock for the whole call; nothing here takes a lock.
#pragma once

#include <cstdint>
#include <string_view>

#include "storage/sqlite.h"
#include "views/day_view.h"
#include "views/view_settings.h"

namespace km::reports {

// With this_device the plain day view of this computer's buckets. Otherwise one view per
// window bucket in id order, their totals, counters, away intervals and event rows merged (time
// seen on two devices at once counts twice), scored anew, with this device's notes,
// screenshots, input totals and timer tags. Never asks for time buckets. The first error ends
// the call.
Result<views::DayView> build_report_data(sqlite::Connection& conn, std::string_view date,
                                         const views::ViewSettings& settings, int64_t now,
                                         bool this_device);

}  // namespace km::reports
