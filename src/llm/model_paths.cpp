#include "llm/model_paths.h"

#include "app/app_paths.h"

namespace km::llm {
namespace {

Result<std::filesystem::path> data_dir(const app::App& app) {
  if (!app.data_dir().empty()) return app.data_dir();
  // The host keeps an empty folder when the resolver failed; ask it again for its reason.
  auto resolved = app::app_data_dir();
  std::string reason = resolved ? std::string("データフォルダーを特定できません")
                                : app_error_message(resolved.error());
  return fail(model_error("app_data_dir の取得に失敗しました: " + reason));
}

}  // namespace

Result<std::filesystem::path> models_dir(const app::App& app) {
  auto base = data_dir(app);
  if (!base) return base;
  return *base / "models" / "llama";
}

Result<std::filesystem::path> legacy_engine_dir(const app::App& app) {
  auto base = data_dir(app);
  if (!base) return base;
  return *base / "ollama";
}

}  // namespace km::llm
