// What the supervisor tells the user on the desktop when it gives up on a program that keeps
// failing: until the user starts it again nothing is recorded, and standard error is seldom read.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/notifications.h"
#include "util/app_error.h"
#include "util/lang.h"

namespace km::main {

inline constexpr std::string_view kGivenUpTitle = "Kestrowmark";

// The notification's body in the language.
std::string_view given_up_text(util::Lang lang);

// The language the user chose, as the data folder's database holds it; the system's language
// when there is no database (a program that failed before it made one) or it cannot be read.
// A missing database is not created.
util::Lang user_language(const std::filesystem::path& data_dir);

// Shows the notification in the language of user_language(data_dir).
Result<void> notify_given_up(platform::Notifications& notifications,
                             const std::filesystem::path& data_dir);

}  // namespace km::main
