#pragma once
// The page's own files, built into the program (no CDN, nothing fetched from elsewhere).

#include <optional>
#include <string_view>

namespace web {

struct Asset {
  std::string_view bytes;
  const char* contentType;
};
// "index.html", "app.js", "style.css"; nothing for another name.
std::optional<Asset> FindAsset(std::string_view name);

}  // namespace web
