// A freshly opened database in a temporary data folder, for the repository tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "model/database.h"
#include "support/db_fixture.h"
#include "support/temp_dir.h"

namespace km::testing {

class RepoTest : public DataDirTest {
 protected:
  void SetUp() override { conn_ = must(model::open_database(data_dir())); }

  sqlite::Connection& conn() { return conn_; }

  // Writes a small file at the path relative to the data folder, creating its folders.
  std::filesystem::path write_file(const std::string& relative) {
    const auto path = data_dir() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "x";
    return path;
  }

 private:
  sqlite::Connection conn_;
};

}  // namespace km::testing
