// The application configuration: product, version, identifier and the windows the shell
// creates before set-up, with the embedded front end. Built once, on a thread of its own.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/asset_table.h"

namespace qv {

struct WindowConfig {
  std::string label;
  std::string title;
  std::string page;  // path of the page in the asset table, without the leading "/"
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::span<const EmbeddedAsset> assets;

  // The window of that label, or null.
  const WindowConfig* window(std::string_view label) const;
};

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kMainWindowTitle = "Quorvane Pro x64 v1.0.6 — DJ, Stems 2.0 & Video Workstation";

AppConfig build_app_context();

}  // namespace qv
