#include <gtest/gtest.h>

#include "views/uncategorized.h"

namespace km::views {
namespace {

UncategorizedItem app(std::string value, int64_t seconds) {
  return {"app", std::move(value), std::nullopt, seconds};
}
UncategorizedItem domain(std::string value, int64_t seconds) {
  return {"domain", std::move(value), std::nullopt, seconds};
}
UncategorizedItem title(std::string value, std::string in_app, int64_t seconds) {
  return {"title", std::move(value), std::move(in_app), seconds};
}

TEST(TopUncategorizedItems, MergesAndOrdersBySecondsKindValue) {
  UncategorizedRows rows;
  // One 60 s browser piece yields an item of each kind, ordered app, domain, title.
  rows.apps = {{"browser", 60}, {"editor", 30}, {"editor", 40},
               {"abcd", 5},     {"abc", 5},     {"Abc", 5}};
  rows.domains = {{"example.org", 60}};
  rows.titles = {{"Docs", "browser", 60}, {"notes.txt", "editor", 30}, {"notes.txt", "editor", 40}};

  const auto items = top_uncategorized_items(rows, 10);
  const std::vector<UncategorizedItem> expected = {
      app("editor", 70),
      title("notes.txt", "editor", 70),
      app("browser", 60),
      domain("example.org", 60),
      title("Docs", "browser", 60),
      // Equal seconds and kind: byte order, so capitals first and a prefix before its longer form.
      app("Abc", 5),
      app("abc", 5),
      app("abcd", 5),
  };
  EXPECT_EQ(items, expected);
  EXPECT_TRUE(rows.apps.empty());
  EXPECT_TRUE(rows.titles.empty());
}

TEST(TopUncategorizedItems, CutToTopNIsStableForTiedTitles) {
  // Twelve applications show the same title for the same time; only the application tells the
  // items apart, and it decides which ones make the cut.
  std::vector<UncategorizedTitle> titles;
  for (const char* name : {"k", "c", "a", "l", "e", "b", "j", "d", "g", "f", "i", "h"}) {
    titles.push_back({"New Tab", name, 10});
  }
  for (int round = 0; round < 3; ++round) {
    UncategorizedRows rows;
    rows.titles = titles;
    std::rotate(titles.begin(), titles.begin() + 5, titles.end());  // another input order
    const auto items = top_uncategorized_items(rows, 10);
    ASSERT_EQ(items.size(), 10u);
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i], title("New Tab", std::string(1, static_cast<char>('a' + i)), 10));
    }
  }
}

TEST(TopUncategorizedItems, KeepsOnlyTheFirstN) {
  UncategorizedRows rows;
  for (int i = 0; i < 15; ++i) rows.apps.push_back({"app" + std::to_string(i), 100 + i});
  const auto items = top_uncategorized_items(rows, 10);
  ASSERT_EQ(items.size(), 10u);
  EXPECT_EQ(items.front(), app("app14", 114));
  EXPECT_EQ(items.back(), app("app5", 105));

  UncategorizedRows none;
  EXPECT_TRUE(top_uncategorized_items(none, 10).empty());
}

}  // namespace
}  // namespace km::views
