/*
 * Turns a product title into a folder name, decides whether the executable's own folder holds the
 * data, and derives every file and subfolder path from the chosen folder.
 */
#include "frontend/data_folder.h"

#include <cstring>

#include "frontend/platform/files.h"

namespace vx4k {

std::string clean_app_name(const std::string& product_title) {
  constexpr size_t kLimit = 127;
  std::string name;
  for (char c : product_title) {
    // One character adds at most two bytes, so stopping here keeps the name within the limit.
    if (name.size() + 3 > kLimit) break;
    if (c == ':') {
      if (!name.empty() && name.back() == ' ') name.pop_back();
      name += " -";
    } else if (std::strchr("<>\"/\\|?*", c)) {
      name += '_';
    } else {
      name += c;
    }
  }
  return name;
}

bool use_base_path(const DataFolderChoice& choice) {
  return (choice.portable_option || choice.portable_marker) && !choice.base_path.empty() && !choice.appimage;
}

DataPaths derive_data_paths(const std::string& folder) {
  // A path that join_path cannot build becomes an empty string.
  auto in = [&](const char* name) { return join_path(folder, name).value_or(""); };
  return {folder, in("settings.ini"), in("states"), in("nvram"), in("screenshots"), in("movies"), in("frontend.log")};
}

}  // namespace vx4k
