// Opening the application's database: folders, the connection, the schema migrations and the
// one-time data steps (seeded settings and categories, legacy forms rewritten), in that order.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "storage/file_check.h"
#include "storage/schema.h"
#include "storage/sqlite.h"

namespace km::model {

// The one-time data steps, in their fixed order; the first failure ends the sequence.
Result<void> run_data_steps(sqlite::Connection& conn);

// Takes the file's check once its read has begun, to run it beside the rest of the open and of
// the start (on a task of its own); until it passes, the connection's writes are turned back.
using CheckHandover = std::function<void(std::shared_ptr<storage::FileCheck>)>;

// Whether an open checks an existing file before its first write. A file just made, or empty,
// is never checked: there is nothing in it to find.
enum class FileCheckAtOpen { Run, Skip };

// The schema migrations, the events' indexes and the one-time data steps: all an open writes.
Result<void> prepare_database(sqlite::Connection& conn);

// Creates the data folder with "reports" and "screenshots", opens "kestrowmark.db", checks the
// file (a damaged one is refused untouched), migrates it and runs the data steps. With a
// handover the check runs there and the open returns without waiting for it: when the
// migrations or the data steps have something to write, the check is marked
// (FileCheck::preparation_deferred) and the one who runs it calls prepare_database after the
// verdict; only a file too old to read its settings from waits for the verdict here.
Result<sqlite::Connection> open_database(const std::filesystem::path& data_dir,
                                         const CheckHandover& run_check = {},
                                         FileCheckAtOpen check = FileCheckAtOpen::Run);

// Whether the failure of an open or a read says another program holds the database file (so
// trying again later may succeed), rather than that the file is damaged or unusable.
bool database_in_use(const AppError& error);

// open_database on the data folder of the application.
Result<sqlite::Connection> open_app_database();

// Moves the legacy "ollama_model" key into "llm_model" once.
Result<void> migrate_llm_model_key(sqlite::Connection& conn);

// Once (flag "screenshot_texts_repaired"): screenshot rows whose program name an earlier version
// stored as raw file-name bytes that are not UTF-8 get U+FFFD there, as the window events of the
// same moments have it. Until then every day view, delete and purge over such a row fails.
Result<void> repair_screenshot_texts_once(sqlite::Connection& conn);

}  // namespace km::model
