// The categories tab in the real window with the English built-in list: a save onto a path the
// list already has is refused in sight of the Save button, a refusal of the program shows there
// too, of a path stored twice (as an import may bring it) a delete takes only that entry, and a
// stored rule the program does not apply is marked so and kept through an edit of its category.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "model/database.h"
#include "support/db_fixture.h"
#include "ui/desktop_session.h"
#include "ui/page_driver.h"

namespace km::testing {
namespace {

using nlohmann::json;

class CategoryDuplicatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      auto conn = must(model::open_database(session_.app_data()));
      for (const auto& [key, value] :
           {std::pair{"language", "\"en\""}, {"onboarding_completed", "true"}}) {
        must(
            conn.run("INSERT INTO settings (key, value) VALUES (?1, ?2) "
                     "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                     std::string_view(key), std::string_view(value)));
      }
    }
    std::string failure;
    ASSERT_TRUE(page_.start("#recording-slot", &failure)) << failure;
    // The built-in list of the display language, as "Reset to Default" stores it.
    ASSERT_TRUE(page_.invoke("reset_categories_to_default").contains("ok"));
    built_ins_ = stored();
    ASSERT_EQ(built_ins_.size(), 9U);
    open_tab(9);
  }

  // The tab mounted afresh, so that it reads the stored list again.
  void open_tab(size_t rows) {
    page_.go("/settings/general");
    page_.go("/settings/categories");
    ASSERT_TRUE(page_.wait_for("document.querySelectorAll('.km-category-row').length === " +
                               std::to_string(rows)));
  }

  json stored() {
    json answer = page_.invoke("get_categories");
    return answer.contains("ok") ? json::parse(answer["ok"].get<std::string>()) : json::array();
  }

  // Presses Save the way the user reaches it, scrolled down to it, and gives
  // the refusal that then shows on the tab, and whether it shows inside the window.
  json save_and_read_refusal() {
    page_.run(R"(
      const save = [...document.querySelectorAll('.km-category-editor button')]
        .find((b) => b.textContent.trim() === 'Save changes');
      save.scrollIntoView({block: 'center'});
      save.click();
    )");
    EXPECT_TRUE(page_.wait_for("document.querySelector('.km-category-settings [role=alert]')"));
    return page_.run(R"(
      const alert = document.querySelector('.km-category-settings [role=alert]');
      if (!alert) return null;
      const r = alert.getBoundingClientRect();
      return {text: alert.textContent, inSight: r.top >= 0 && r.bottom <= innerHeight, top: r.top};
    )");
  }

  DesktopSession session_;
  PageDriver page_{session_};
  json built_ins_;
};

TEST_F(CategoryDuplicatesTest, ASecondWorkIsRefusedBesideSaveAndNothingIsStored) {
  ASSERT_TRUE(page_.click_button("Add category"));
  ASSERT_TRUE(page_.set_value("input[placeholder='e.g. Coding']", "Work"));
  json refusal = save_and_read_refusal();
  ASSERT_TRUE(refusal.is_object());
  EXPECT_EQ(refusal["text"], "A category \"Work\" already exists; choose another name or parent");
  EXPECT_EQ(refusal["inSight"], true) << refusal;
  EXPECT_EQ(stored(), built_ins_);
}

TEST_F(CategoryDuplicatesTest, AnUnreadablePatternIsRefusedInSightOfSave) {
  ASSERT_TRUE(page_.click(".km-category-row[data-path='Work/Development']"));
  ASSERT_TRUE(page_.set_value("select[aria-label='Match condition']", "regex"));
  ASSERT_TRUE(page_.set_value("input[aria-label='Classification value']", "(a"));
  ASSERT_TRUE(page_.click_button("Add rule"));
  json refusal = save_and_read_refusal();
  ASSERT_TRUE(refusal.is_object());
  EXPECT_TRUE(refusal["text"].get<std::string>().starts_with("Could not save: ")) << refusal;
  EXPECT_EQ(refusal["inSight"], true) << refusal;
  EXPECT_EQ(stored(), built_ins_);
}

// As a peer's list, or one stored before the bound, may bring it.
TEST_F(CategoryDuplicatesTest, AStoredRuleTheProgramRefusesIsMarkedAndKeptThroughAnEdit) {
  ASSERT_EQ(built_ins_[1]["path"], json::array({"Work", "Development"}));
  json list = built_ins_;
  const json costly = {
      {"field", "title"}, {"match_type", "regex"}, {"value", "\\pL{300}x1"}, {"ignore_case", true}};
  list[1]["rules"].push_back(costly);
  {
    auto conn = must(model::open_database(session_.app_data()));
    must(conn.run("UPDATE settings SET value = ?1 WHERE key = 'categories'", list.dump()));
  }
  open_tab(9);
  ASSERT_TRUE(page_.click(".km-category-row[data-path='Work/Development']"));
  ASSERT_TRUE(page_.wait_for("document.querySelector('[data-role=rule-refusal]')"));
  json marks = page_.run(R"(
    return [...document.querySelectorAll('.km-category-editor [data-role=rule]')].map((row) => {
      const mark = row.querySelector('[data-role=rule-refusal]');
      return mark ? mark.textContent : null;
    });
  )");
  const size_t rules = list[1]["rules"].size();
  ASSERT_EQ(marks.size(), rules) << marks;
  EXPECT_EQ(marks[rules - 1],
            "Not applied: this pattern is too heavy to match. Change or remove it");
  for (size_t i = 0; i + 1 < rules; ++i) EXPECT_TRUE(marks[i].is_null()) << marks;

  ASSERT_TRUE(page_.set_value("input[placeholder='e.g. Coding']", "Engineering"));
  page_.run(R"(
    [...document.querySelectorAll('.km-category-editor button')]
      .find((b) => b.textContent.trim() === 'Save changes').click();
  )");
  ASSERT_TRUE(
      page_.wait_for("document.querySelector(\".km-category-row[data-path='Work/Engineering']\")"))
      << page_.run(
             "return document.querySelector('.km-category-settings [role=alert]')?.textContent;");
  json saved = stored();
  ASSERT_EQ(saved.size(), 9U);
  EXPECT_EQ(saved[1]["path"], json::array({"Work", "Engineering"}));
  json expected = costly;
  expected["refused"] = "costly";
  EXPECT_EQ(saved[1]["rules"].back(), expected);
}

TEST_F(CategoryDuplicatesTest, DeletingAnImportedSecondWorkKeepsTheBuiltInOnesChildren) {
  json with_second = built_ins_;
  with_second.push_back({{"path", json::array({"Work"})},
                         {"rules", json::array()},
                         {"color", "#111111"},
                         {"weight", 1}});
  const std::filesystem::path file = session_.log_dir() / "categories-with-two-work.json";
  std::ofstream(file) << with_second.dump();
  ASSERT_TRUE(page_.invoke("import_categories", {{"path", file.string()}}).contains("ok"));
  open_tab(10);

  // The imported entry is listed last, as the second root named Work.
  ASSERT_EQ(page_.run(R"(
    const works = document.querySelectorAll(".km-category-row[data-path='Work']");
    if (works.length !== 2) return works.length;
    works[1].click();
    return 2;
  )"),
            2);
  ASSERT_TRUE(page_.click_button("Delete"));
  ASSERT_TRUE(page_.wait_for("document.querySelectorAll('.km-category-row').length === 9"));
  EXPECT_EQ(stored(), built_ins_);
}

}  // namespace
}  // namespace km::testing
