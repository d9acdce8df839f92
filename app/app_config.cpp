// The configuration compiled into the program.
#include "app/app_config.h"

namespace qv {

// Builds the program's configuration from constants and the embedded assets, and finds a window by
// its exact label.
const WindowConfig* AppConfig::window(std::string_view label) const {
  for (const WindowConfig& w : windows) {
    // The pointer refers into `windows`, so it is valid only while that vector is unchanged.
    if (w.label == label) return &w;
  }
  return nullptr;
}

AppConfig build_app_context() {
  AppConfig config;
  config.product_name = "Quorvane";
  config.version = "1.0.6";
  config.identifier = "app.quorvane.rezore";
  config.windows.push_back(WindowConfig{std::string(kMainWindowLabel), std::string(kMainWindowTitle), "index.html",
                                        1200, 740, 960, 600});
  config.assets = embedded_assets();
  return config;
}

}  // namespace qv
