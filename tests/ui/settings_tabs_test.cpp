// The report and categories tabs in the real window against the real program: categories edited
// and sent whole, the rule tester beside the program's own matching, triage, and the report
// content editor reordered by keyboard and by drag with the preview following.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>

#include "model/categories.h"
#include "model/database.h"
#include "support/db_fixture.h"
#include "ui/desktop_session.h"
#include "ui/page_driver.h"
#include "ui/x_display.h"
#include "views/categorize.h"

namespace km::testing {
namespace {

using nlohmann::json;

class SettingsTabsTest : public ::testing::Test {
 protected:
  void seed(const std::string& key, const std::string& value) {
    auto conn = must(model::open_database(session_.app_data()));
    must(
        conn.run("INSERT INTO settings (key, value) VALUES (?1, ?2) "
                 "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                 std::string_view(key), std::string_view(value)));
  }

  // The last minutes of today, two minutes per application, all of them spent at the desk.
  void seed_today(const std::vector<std::string>& apps) {
    auto conn = must(model::open_database(session_.app_data()));
    const std::string window = "kestrowmark-window_testhost";
    const std::string afk = "kestrowmark-afk_testhost";
    for (const auto& [id, type] : {std::pair{window, "currentwindow"}, {afk, "afkstatus"}}) {
      must(conn.run("INSERT INTO buckets (id, type, created) VALUES (?1, ?2, ?3)",
                    std::string_view(id), std::string_view(type),
                    std::string_view("2024-01-01T00:00:00Z")));
    }
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const int64_t midnight = now - (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
    const int64_t first = std::max<int64_t>(midnight + 1, now - 120 * std::ssize(apps));
    auto add = [&](const std::string& bucket, int64_t from, int64_t to, const json& data) {
      must(conn.run(
          "INSERT INTO events (bucket_id, starttime, endtime, data) VALUES (?1, ?2, ?3, ?4)",
          std::string_view(bucket), from, to, std::string_view(data.dump())));
    };
    add(afk, first, now, {{"status", "not-afk"}});
    int64_t start = first;
    for (const auto& app : apps) {
      const int64_t end = std::min<int64_t>(start + 120, now);
      add(window, start, end, {{"app", app}, {"title", app + " window"}});
      start = end;
    }
  }

  void start(const std::string& route) {
    seed("language", "\"en\"");
    seed("onboarding_completed", "true");
    std::string failure;
    ASSERT_TRUE(page_.start("#recording-slot", &failure)) << failure;
    page_.go(route);
  }

  std::vector<std::string> stored_paths() {
    json answer = page_.invoke("get_categories");
    std::vector<std::string> paths;
    if (!answer.contains("ok")) return paths;
    for (const auto& c : json::parse(answer["ok"].get<std::string>())) {
      std::string joined;
      for (const auto& s : c["path"]) joined += (joined.empty() ? "" : "/") + s.get<std::string>();
      paths.push_back(joined);
    }
    return paths;
  }

  std::vector<std::string> row_paths() {
    json rows = page_.run(
        "return [...document.querySelectorAll('.km-category-row')].map((r) => r.dataset.path)");
    return rows.is_array() ? rows.get<std::vector<std::string>>() : std::vector<std::string>{};
  }

  void save_picture(const std::string& name) {
    XDisplay x(session_.display());
    auto window = x.find("main");
    ASSERT_TRUE(window.has_value());
    std::filesystem::path file = std::filesystem::path(KM_ARTIFACTS_DIR) / name;
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::remove(file);
    EXPECT_TRUE(x.save_png(window->id, file));
  }

  // Two categories, and today's activity of one categorised and two uncategorised apps.
  void seed_triage() {
    seed("categories", R"([
      {"path":["Work"],"rules":[],"color":"#111111","weight":1},
      {"path":["Work","Dev"],"rules":[{"field":"app","match_type":"contains","value":"Code","ignore_case":true}],"color":"#3b82f6","weight":2}])");
    seed_today({"Code", "Figma", "Notion"});
    start("/settings/categories");
    ASSERT_TRUE(page_.wait_for("document.querySelector(\".km-triage-row[data-value='Figma']\")"))
        << page_.text(".km-triage");
    ASSERT_TRUE(page_.wait_for("document.querySelector(\".km-triage-row[data-value='Notion']\")"));
    EXPECT_FALSE(
        page_.run("return !!document.querySelector(\".km-triage-row[data-value='Code']\")") ==
        true);
  }

  // Opens an empty form, gives it one rule and fills the tester: what the tester shows.
  std::string tester_result(const json& row) {
    json shown = page_.run_async(R"(
      const [row, done] = arguments;
      const tick = () => new Promise((r) => setTimeout(r, 30));
      const set = (el, value) => {
        const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
        Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, value);
        el.dispatchEvent(new Event('input', {bubbles: true}));
        el.dispatchEvent(new Event('change', {bubbles: true}));
      };
      const q = (s) => document.querySelector(s);
      (async () => {
        [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Add category').click();
        await tick();
        set(q('select[aria-label="Classification target"]'), row.rule.field);
        set(q('select[aria-label="Match condition"]'), row.rule.match_type);
        set(q('input[aria-label="Classification value"]'), row.rule.value);
        await tick();
        const box = [...document.querySelectorAll('.km-category-editor label')]
          .find((l) => l.textContent.trim() === 'Ignore case').querySelector('input');
        if (box.checked !== row.rule.ignore_case) box.click();
        await tick();
        [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Add rule').click();
        await tick();
        set(q('input[aria-label="Preview app name"]'), row.app);
        set(q('input[aria-label="Preview window title"]'), row.title);
        set(q('input[aria-label="Preview domain"]'), row.domain);
        // The program answers the tester; wait for the answer to these texts.
        const answered = '.km-rule-tester__result:not([data-pending])';
        for (let i = 0; i < 100 && !q(answered); i++) await tick();
        const rules = document.querySelectorAll('[data-role=rule]').length;
        done(rules === 1 ? (q(answered)?.dataset.match ?? 'none') : 'rules ' + rules);
      })().catch((e) => done('error ' + e));
    )",
                                 json::array({row}));
    return shown.is_string() ? shown.get<std::string>() : shown.dump();
  }

  DesktopSession session_;
  PageDriver page_{session_};
};

TEST_F(SettingsTabsTest, ACategoryIsCreatedRenamedWithItsDescendantsAndDeleted) {
  seed("categories", R"([
    {"path":["Work"],"rules":[],"color":"#111111","weight":1},
    {"path":["Work","Dev"],"rules":[{"field":"app","match_type":"contains","value":"Code","ignore_case":true}],"color":"#3b82f6","weight":2},
    {"path":["Working"],"rules":[{"field":"app","match_type":"contains","value":"Job","ignore_case":true}],"color":"#8b5cf6","weight":0},
    {"path":["Play"],"rules":[{"field":"app","match_type":"contains","value":"Steam","ignore_case":true}],"color":"#fb923c","weight":-1}])");
  start("/settings/categories");
  ASSERT_TRUE(page_.wait_for("document.querySelectorAll('.km-category-row').length === 4"));
  EXPECT_EQ(row_paths(), (std::vector<std::string>{"Work", "Work/Dev", "Working", "Play"}));

  // Created under a parent, with a rule.
  ASSERT_TRUE(page_.click_button("Add category"));
  ASSERT_TRUE(page_.set_value("input[placeholder='e.g. Coding']", "Mail"));
  ASSERT_TRUE(page_.set_value(".km-category-editor select", "Work"));
  ASSERT_TRUE(page_.set_value("input[aria-label='Classification value']", "Thunderbird"));
  ASSERT_TRUE(page_.click_button("Add rule"));
  ASSERT_TRUE(page_.click_button("Save changes"));
  ASSERT_TRUE(page_.wait_for("!document.querySelector('.km-category-editor')"));
  EXPECT_EQ(stored_paths(),
            (std::vector<std::string>{"Work", "Work/Dev", "Working", "Play", "Work/Mail"}));
  EXPECT_EQ(row_paths(),
            (std::vector<std::string>{"Work", "Work/Dev", "Work/Mail", "Working", "Play"}));

  // Renamed: the children follow, a look-alike name does not.
  ASSERT_TRUE(page_.click(".km-category-row[data-path='Work']"));
  ASSERT_TRUE(page_.set_value("input[placeholder='e.g. Coding']", "Job"));
  ASSERT_TRUE(page_.click_button("Save changes"));
  ASSERT_TRUE(page_.wait_for("!document.querySelector('.km-category-editor')"));
  EXPECT_EQ(stored_paths(),
            (std::vector<std::string>{"Job", "Job/Dev", "Working", "Play", "Job/Mail"}));
  save_picture("settings-categories.png");

  // Deleted with its descendants, without a question.
  ASSERT_TRUE(page_.click(".km-category-row[data-path='Job']"));
  ASSERT_TRUE(page_.click_button("Delete"));
  ASSERT_TRUE(page_.wait_for("document.querySelectorAll('.km-category-row').length === 2"));
  EXPECT_EQ(stored_paths(), (std::vector<std::string>{"Working", "Play"}));
}

// Every built-in category opened in the editor: long rules wrap inside their own box and no
// part of the editor (remove buttons, "Add rule", the ignore-case box, the tester's fields)
// leaves the pane.
TEST_F(SettingsTabsTest, TheEditorOfEachBuiltInCategoryStaysInsideThePane) {
  start("/settings/categories");
  ASSERT_TRUE(page_.wait_for("document.querySelectorAll('.km-category-row').length > 0"));
  const std::vector<std::string> paths = row_paths();
  int long_rules = 0;
  for (const auto& path : paths) {
    ASSERT_TRUE(page_.click(".km-category-row[data-path=" + json(path).dump() + "]")) << path;
    ASSERT_TRUE(page_.wait_for(
        "document.querySelector('.km-category-editor input[placeholder]')?.value === " +
        json(path.substr(path.rfind('/') + 1)).dump()))
        << path;
    json outside = page_.run(R"(
      const main = document.querySelector('main');
      const box = main.getBoundingClientRect();
      const left = box.left, right = box.left + main.clientWidth;
      const out = [];
      const name = (e) => e.tagName + (e.getAttribute('aria-label') ? '[' + e.getAttribute('aria-label') + ']' : '') +
        ' ' + (e.textContent || '').slice(0, 40);
      for (const e of document.querySelectorAll('.km-category-editor, .km-category-editor *')) {
        const r = e.getBoundingClientRect();
        if (r.width === 0 && r.height === 0) continue;
        if (r.left < left - 0.5 || r.right > right + 0.5) out.push(name(e) + ' ' + Math.round(r.left) + '..' + Math.round(r.right));
      }
      // A rule's text stays inside the rule's own box.
      for (const rule of document.querySelectorAll('.km-category-editor [data-role=rule]')) {
        const frame = rule.getBoundingClientRect();
        for (const e of rule.querySelectorAll('*')) {
          const r = e.getBoundingClientRect();
          if (r.right > frame.right + 0.5) out.push('rule ' + name(e));
        }
      }
      if (main.scrollWidth > main.clientWidth) out.push('pane scrolls ' + main.scrollWidth + ' > ' + main.clientWidth);
      return out;
    )");
    EXPECT_EQ(outside, json::array()) << path;
    long_rules += page_
                      .run(R"(
      return [...document.querySelectorAll('.km-category-editor [data-role=rule] code')]
        .filter((c) => c.textContent.length > 120).length;)")
                      .get<int>();
  }
  // The built-in list has the long patterns this is about.
  EXPECT_GT(long_rules, 0);
  save_picture("settings-category-editor.png");
}

// The placeholder of a rule's value names an example; it was cut ("Enter value (e.g. Slack /
// sta") where the row gave the field its minimum width. In every language it shows whole.
TEST_F(SettingsTabsTest, TheRuleValuePlaceholderShowsWholeInEveryLanguage) {
  start("/settings/categories");
  for (const char* code : {"ja", "en", "zh", "ko", "fr", "it", "de", "es", "pt"}) {
    page_.go("/settings");
    ASSERT_TRUE(page_.wait_for("document.querySelector('select[data-setting=language]')"));
    ASSERT_TRUE(page_.set_value("select[data-setting=language]", code));
    ASSERT_TRUE(page_.wait_for(std::string("document.documentElement.lang === '") + code + "'"))
        << code;
    page_.go("/settings/categories");
    ASSERT_TRUE(page_.wait_for("document.querySelectorAll('.km-category-row').length > 0"));
    // A category below another: a parent folder has no rules of its own.
    ASSERT_TRUE(page_.click(".km-category-row[data-path*='/']"));
    ASSERT_TRUE(
        page_.wait_for("[...document.querySelectorAll('.km-category-editor input')].some((i) => "
                       "i.placeholder.includes('Slack'))"))
        << code;
    json fit = page_.run(R"(
      const input = [...document.querySelectorAll('.km-category-editor input')]
        .find((i) => i.placeholder.includes('Slack'));
      const style = getComputedStyle(input);
      const context = document.createElement('canvas').getContext('2d');
      context.font = style.font;
      const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      return { text: input.placeholder, needs: context.measureText(input.placeholder).width, room };
    )");
    EXPECT_LE(fit["needs"].get<double>(), fit["room"].get<double>()) << code << ": " << fit.dump();
  }
}

TEST_F(SettingsTabsTest, TheRuleTesterAgreesWithTheProgramsOwnMatching) {
  std::ifstream in(std::string(KM_SOURCE_DIR) +
                   "/ui/src/screens/settings/categories/ruleTesterCases.json");
  const auto rows = json::parse(in);
  start("/settings/categories");
  ASSERT_TRUE(
      page_.wait_for("[...document.querySelectorAll('button')].some((b) => b.textContent.trim() "
                     "=== 'Add category')"));
  for (const auto& row : rows) {
    json list = json::array(
        {{{"path", {"Tested"}}, {"rules", {row["rule"]}}, {"color", "#3b82f6"}, {"weight", 0}}});
    auto compiled = views::compile_categories(must(model::parse_categories(list.dump())));
    const bool program =
        views::categorize(row["app"].get<std::string>(), row["title"].get<std::string>(),
                          row["domain"].get<std::string>(), compiled)
            .path == std::vector<std::string>{"Tested"};
    const std::string page = tester_result(row);
    EXPECT_EQ(page, program ? "true" : "false") << row["name"].get<std::string>();
  }
}

TEST_F(SettingsTabsTest, ATriageAssignmentLandsInTheList) {
  ASSERT_NO_FATAL_FAILURE(seed_triage());
  // By hand: a new category with the item's rule; the row leaves the list.
  ASSERT_TRUE(page_.run(R"(
    [...document.querySelectorAll(".km-triage-row[data-value='Figma'] button")].find((b) => b.textContent.trim() === 'Assign').click();
    return true;)") == true);
  ASSERT_TRUE(page_.wait_for("document.querySelector('[role=dialog][aria-label=Assign]')"));
  ASSERT_TRUE(page_.click_button("New category"));
  ASSERT_TRUE(
      page_.set_value("[role=dialog] input[placeholder^='New category path']", "Design / Tools"));
  ASSERT_TRUE(page_.click_button("Apply"));
  ASSERT_TRUE(page_.wait_for("!document.querySelector('[role=dialog]')"));
  EXPECT_EQ(stored_paths(), (std::vector<std::string>{"Work", "Work/Dev", "Design/Tools"}));
  json stored = json::parse(page_.invoke("get_categories")["ok"].get<std::string>());
  EXPECT_EQ(stored[2]["rules"][0]["field"], "app");
  EXPECT_EQ(stored[2]["rules"][0]["value"], "Figma");
  EXPECT_TRUE(page_.wait_for("!document.querySelector(\".km-triage-row[data-value='Figma']\")"));
  EXPECT_TRUE(
      page_.run("return !!document.querySelector(\".km-triage-row[data-value='Notion']\")") ==
      true);
}

// The triage dialog holds the keyboard: its first control has the focus, Tab typed on its last
// comes back to the first instead of walking out to the page under it, and Escape closes it
// with nothing saved.
TEST_F(SettingsTabsTest, TheTriageDialogHoldsTheKeyboardAndEscapeClosesIt) {
  ASSERT_NO_FATAL_FAILURE(seed_triage());
  XDisplay x(session_.display());
  auto window = x.find("main");
  ASSERT_TRUE(window.has_value());
  x.focus(window->id);
  ASSERT_TRUE(page_.run(R"(
    [...document.querySelectorAll(".km-triage-row[data-value='Figma'] button")].find((b) => b.textContent.trim() === 'Assign').click();
    return true;)") == true);
  ASSERT_TRUE(page_.wait_for("document.querySelector('[role=dialog][aria-label=Assign]')"));
  const std::string controls =
      "[...document.querySelectorAll('[role=dialog] input:not([disabled]), [role=dialog] "
      "select:not([disabled]), [role=dialog] button:not([disabled])')]";
  const std::string focused = "return document.activeElement?.outerHTML.slice(0, 120)";
  EXPECT_TRUE(page_.wait_for(controls + "[0] === document.activeElement")) << page_.run(focused);
  page_.run(controls + ".at(-1).focus();");
  x.type_key("Tab");
  EXPECT_TRUE(page_.wait_for(controls + "[0] === document.activeElement")) << page_.run(focused);
  x.type_key("Escape");
  EXPECT_TRUE(page_.wait_for("!document.querySelector('[role=dialog]')"));
  EXPECT_EQ(stored_paths(), (std::vector<std::string>{"Work", "Work/Dev"}));
}

TEST_F(SettingsTabsTest, AReviewedSuggestionLandsInTheList) {
  ASSERT_NO_FATAL_FAILURE(seed_triage());
  // The language model is not part of this test: the page's suggestion request is answered here
  // with what a model would suggest; the review, the edit and the save are the real ones.
  page_.run(R"(
    const handler = window.webkit.messageHandlers.km;
    const post = handler.postMessage.bind(handler);
    handler.postMessage = (message) => message.cmd === 'suggest_categories'
      ? Promise.resolve(JSON.stringify([{kind: 'app', value: 'Notion', suggested_path: ['Work', 'Docs'], is_new: true,
          rule: {field: 'app', match_type: 'contains', value: 'Notion', ignore_case: true}, confidence: 0.9}]))
      : post(message);
  )");
  ASSERT_TRUE(page_.click_button("Auto-classify with LLM"));
  ASSERT_TRUE(page_.wait_for("document.querySelector('.km-suggestion')"));
  ASSERT_TRUE(
      page_.set_value(".km-suggestion input[aria-label='Classification value']", "  Notion  "));
  ASSERT_TRUE(page_.click_button("Apply"));
  ASSERT_TRUE(page_.wait_for("!document.querySelector('[role=dialog]')"));
  EXPECT_EQ(stored_paths(), (std::vector<std::string>{"Work", "Work/Dev", "Work/Docs"}));
  json stored = json::parse(page_.invoke("get_categories")["ok"].get<std::string>());
  EXPECT_EQ(stored[2]["rules"][0]["value"], "Notion");
  EXPECT_TRUE(page_.wait_for("!document.querySelector(\".km-triage-row[data-value='Notion']\")"));
  EXPECT_TRUE(
      page_.run("return !!document.querySelector(\".km-triage-row[data-value='Figma']\")") == true);
}

TEST_F(SettingsTabsTest, SectionsReorderByKeyboardAndByDragAndThePreviewFollows) {
  start("/settings/llm");
  ASSERT_TRUE(page_.wait_for("document.querySelectorAll('.km-section-card').length === 3"));
  const std::string titles =
      "[...document.querySelectorAll('.km-section-title')].map((i) => i.value)";
  auto shown = [&] { return page_.run("return " + titles); };
  auto stored = [&] {
    json s = json::parse(page_.invoke("get_settings")["ok"].get<std::string>());
    json out = json::array();
    for (const auto& section : s["report_config"]["sections"]) out.push_back(section["title"]);
    return out;
  };
  // The preview shows a "## <title>" heading per section; true once they come in this order.
  auto preview_in_order = [&](const json& order) {
    return "(() => { const text = document.querySelector('.km-prompt-preview')?.textContent ?? '';"
           " const at = " +
           order.dump() +
           ".map((t) => text.indexOf('## ' + t));"
           " return at.every((p, i) => p >= 0 && (i === 0 || p > at[i - 1])); })()";
  };
  const json start_order = shown();
  ASSERT_EQ(start_order.size(), 3u);

  // Alt+ArrowDown on the first card.
  page_.run(R"(document.querySelector('.km-section-card').dispatchEvent(
      new KeyboardEvent('keydown', {key: 'ArrowDown', altKey: true, bubbles: true}));)");
  json after_key = json::array({start_order[1], start_order[0], start_order[2]});
  ASSERT_TRUE(
      page_.wait_for(titles + ".join('|') === " +
                     json(after_key[0].get<std::string>() + "|" + after_key[1].get<std::string>() +
                          "|" + after_key[2].get<std::string>())
                         .dump()));
  EXPECT_TRUE(wait_until([&] { return stored() == after_key; }));
  EXPECT_TRUE(page_.wait_for(preview_in_order(after_key)));

  // The third card dragged onto the upper half of the first.
  page_.run(R"(
    const cards = document.querySelectorAll('.km-section-card');
    const data = new DataTransfer();
    const handle = cards[2].querySelector('.km-section-handle');
    handle.dispatchEvent(new DragEvent('dragstart', {bubbles: true, dataTransfer: data}));
    const box = cards[0].getBoundingClientRect();
    cards[0].dispatchEvent(new DragEvent('dragover', {bubbles: true, cancelable: true, dataTransfer: data, clientY: box.top + 2}));
  )");
  // The drop lands where the marker shows; wait for the marker above the first card.
  ASSERT_TRUE(
      page_.wait_for("document.querySelector('.km-section-card').style.boxShadow.includes('2px')"));
  page_.run(R"(
    const cards = document.querySelectorAll('.km-section-card');
    const data = new DataTransfer();
    cards[0].dispatchEvent(new DragEvent('drop', {bubbles: true, cancelable: true, dataTransfer: data}));
    cards[2].querySelector('.km-section-handle').dispatchEvent(new DragEvent('dragend', {bubbles: true, dataTransfer: data}));
  )");
  json after_drag = json::array({after_key[2], after_key[0], after_key[1]});
  EXPECT_TRUE(wait_until([&] { return shown() == after_drag; })) << shown().dump();
  EXPECT_TRUE(wait_until([&] { return stored() == after_drag; })) << stored().dump();
  // The preview is asked again after the last change, for the order shown.
  EXPECT_TRUE(page_.wait_for(preview_in_order(after_drag))) << page_.text(".km-prompt-preview");
  save_picture("settings-report.png");
}

}  // namespace
}  // namespace km::testing
