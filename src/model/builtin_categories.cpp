// The built-in categories: two groups (work and browsing) with their children, names in the
// nine UI languages, application rules on the combined text and site rules on the registrable
// domain.
#include <span>
#include <string>

#include "model/category.h"

namespace km::model {
namespace {

using util::LangTexts;

//                               ja, en, zh, ko, fr, it, de, es, pt
constexpr LangTexts kWork = {"仕事",   "Work",   "工作",    "업무",    "Travail",
                             "Lavoro", "Arbeit", "Trabajo", "Trabalho"};
constexpr LangTexts kDevelopment = {"開発",        "Development",   "开发",
                                    "개발",        "Développement", "Sviluppo",
                                    "Entwicklung", "Desarrollo",    "Desenvolvimento"};
constexpr LangTexts kOffice = {"オフィス", "Office", "办公",      "오피스",    "Bureautique",
                               "Ufficio",  "Büro",   "Ofimática", "Escritório"};
constexpr LangTexts kCommunication = {"コミュニケーション", "Communication", "沟通",
                                      "커뮤니케이션",       "Communication", "Comunicazione",
                                      "Kommunikation",      "Comunicación",  "Comunicação"};
constexpr LangTexts kDesign = {"デザイン", "Design", "设计",   "디자인", "Design",
                               "Design",   "Design", "Diseño", "Design"};
constexpr LangTexts kResearch = {"調査",    "Research",  "调研",          "리서치",  "Recherche",
                                 "Ricerca", "Recherche", "Investigación", "Pesquisa"};
constexpr LangTexts kBrowsing = {"ブラウジング", "Browsing", "浏览",       "브라우징", "Navigation",
                                 "Navigazione",  "Surfen",   "Navegación", "Navegação"};
constexpr LangTexts kSocial = {
    "SNS",    "Social",         "社交媒体",       "SNS",          "Réseaux sociaux",
    "Social", "Soziale Medien", "Redes sociales", "Redes sociais"};
constexpr LangTexts kEntertainment = {"エンタメ",     "Entertainment",   "娱乐",
                                      "엔터테인먼트", "Divertissement",  "Intrattenimento",
                                      "Unterhaltung", "Entretenimiento", "Entretenimento"};

constexpr std::string_view kDevelopmentTools =
    R"((VS ?Code|Visual Studio|Cursor|nvim|\bvim\b|IntelliJ|PyCharm|WebStorm|GoLand|Rider|CLion|RubyMine|PhpStorm|Android Studio|Xcode|Sublime Text|\bZed\b|Windows Terminal|iTerm))";
constexpr std::string_view kOfficeTools =
    R"((Excel|PowerPoint|OneNote|\bWord\b|Acrobat|Notion|Obsidian|Evernote|LibreOffice|Google Docs|Google Sheets|Google Slides))";
constexpr std::string_view kCommunicationTools =
    R"((Slack|Teams|Zoom|Outlook|Discord|Thunderbird|Skype|Webex|Chatwork))";
constexpr std::string_view kDesignTools =
    R"((Figma|Photoshop|Illustrator|InDesign|Adobe XD|Premiere|After Effects|Lightroom|Sketch|Canva|Blender|Affinity|CorelDRAW|GIMP|Inkscape|DaVinci Resolve))";
constexpr std::string_view kBrowsers =
    R"((Chrome|Chromium|msedge|\bEdge\b|Firefox|Safari|Brave|\bOpera\b|Vivaldi|\bArc\b))";
constexpr std::string_view kSocialTools =
    R"((\bX\b|Twitter|Facebook|Instagram|Reddit|LinkedIn|TikTok|Mastodon|Threads))";
constexpr std::string_view kEntertainmentTools =
    R"((Netflix|Spotify|Steam|Prime Video|Disney\+|Hulu|\bVLC\b|YouTube|Twitch|Epic Games|Amazon Music|Apple Music|iTunes|AbemaTV|niconico))";

// Registrable domains, so that any page of the site matches.
constexpr std::string_view kDevelopmentSites[] = {
    "github.com", "gitlab.com", "bitbucket.org", "stackoverflow.com", "stackexchange.com",
    "npmjs.com",  "pypi.org",   "crates.io",     "rust-lang.org",     "python.org",
    "go.dev",     "nodejs.org", "jetbrains.com", "docker.com",        "linear.app"};
constexpr std::string_view kOfficeSites[] = {"office.com", "microsoft365.com", "outlook.com",
                                             "notion.so",  "evernote.com",     "dropbox.com",
                                             "box.com"};
constexpr std::string_view kCommunicationSites[] = {"slack.com", "zoom.us", "webex.com",
                                                    "discord.com", "chatwork.com"};
constexpr std::string_view kDesignSites[] = {"figma.com",    "canva.com",     "behance.net",
                                             "dribbble.com", "pinterest.com", "adobe.com"};
constexpr std::string_view kResearchSites[] = {
    "google.com", "google.co.jp", "bing.com",      "duckduckgo.com", "wikipedia.org", "chatgpt.com",
    "openai.com", "claude.ai",    "anthropic.com", "perplexity.ai",  "arxiv.org",     "qiita.com",
    "zenn.dev",   "medium.com",   "dev.to",        "udemy.com",      "coursera.org"};
constexpr std::string_view kSocialSites[] = {
    "x.com",      "twitter.com", "facebook.com",    "instagram.com", "reddit.com", "linkedin.com",
    "tiktok.com", "threads.net", "mastodon.social", "bsky.app",      "tumblr.com"};
constexpr std::string_view kEntertainmentSites[] = {
    "youtube.com",      "youtu.be",      "netflix.com",   "spotify.com",    "twitch.tv",
    "nicovideo.jp",     "abema.tv",      "hulu.com",      "disneyplus.com", "primevideo.com",
    "steampowered.com", "epicgames.com", "soundcloud.com"};

// "^(?:(a\.com|b\.org))$": the whole registrable domain must be one of the sites.
std::string domain_pattern(std::span<const std::string_view> sites) {
  std::string pattern = "^(?:(";
  bool first = true;
  for (std::string_view site : sites) {
    if (!first) pattern += '|';
    first = false;
    for (char c : site) {
      if (c == '.') pattern += '\\';
      pattern += c;
    }
  }
  return pattern + "))$";
}

CategoryRule regex_rule(CategoryField field, std::string value) {
  return {field, MatchType::Regex, std::move(value), true};
}

CategoryDef category(std::vector<std::string> path, std::string_view color, int8_t weight,
                     std::vector<CategoryRule> rules) {
  return {std::move(path), std::move(rules), std::string(color), weight};
}

}  // namespace

std::vector<CategoryDef> default_categories(util::Lang lang) {
  const std::string work(text_for(kWork, lang));
  const std::string browsing(text_for(kBrowsing, lang));
  auto child = [&](const std::string& parent, const LangTexts& name) {
    return std::vector<std::string>{parent, std::string(text_for(name, lang))};
  };
  auto tools_and_sites = [](std::string_view tools, std::span<const std::string_view> sites) {
    return std::vector<CategoryRule>{
        regex_rule(CategoryField::Combined, std::string(tools)),
        regex_rule(CategoryField::Domain, domain_pattern(sites)),
    };
  };
  return {
      category({work}, "#111111", 1, {}),
      category(child(work, kDevelopment), "#3B82F6", 2,
               tools_and_sites(kDevelopmentTools, kDevelopmentSites)),
      category(child(work, kOffice), "#14B8A6", 1, tools_and_sites(kOfficeTools, kOfficeSites)),
      category(child(work, kCommunication), "#8B5CF6", 1,
               tools_and_sites(kCommunicationTools, kCommunicationSites)),
      category(child(work, kDesign), "#F59E0B", 1, tools_and_sites(kDesignTools, kDesignSites)),
      category(child(work, kResearch), "#34D399", 1,
               {regex_rule(CategoryField::Domain, domain_pattern(kResearchSites))}),
      category({browsing}, "#374151", 0, {regex_rule(CategoryField::App, std::string(kBrowsers))}),
      category(child(browsing, kSocial), "#EC4899", -1,
               tools_and_sites(kSocialTools, kSocialSites)),
      category(child(browsing, kEntertainment), "#FB923C", -1,
               tools_and_sites(kEntertainmentTools, kEntertainmentSites)),
  };
}

}  // namespace km::model
