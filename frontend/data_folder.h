#pragma once
#include <string>

namespace vx4k {

// Where the frontend keeps its files, and the names derived from the data folder.

struct DataPaths {
  std::string folder;
  std::string settings;
  std::string states;
  std::string nvram;
  std::string screenshots;
  std::string movies;
  std::string log;
};

// A product title made safe as a folder name: "A: B" and "A : B" both become "A - B"; characters
// that folders cannot carry become underscores. At most 127 bytes.
std::string clean_app_name(const std::string& product_title);

struct DataFolderChoice {
  std::string base_path;  // the executable's folder, empty when unknown
  bool portable_option = false;
  bool portable_marker = false;  // a file portable.txt in the base path
  bool appimage = false;         // APPIMAGE is set: the base path is a read-only mount
};

// True when the data folder is the base path; otherwise the per-user folder is used.
bool use_base_path(const DataFolderChoice& choice);
DataPaths derive_data_paths(const std::string& folder);

}  // namespace vx4k
