#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/adapter.h"

namespace vx4k {

// Per-title JSON profiles: presentation texts, aspect, rotation, accent and feature wishes. Only the
// profile's own schema is accepted; the adapter keeps the last word on what it can do.

enum Feature {
  kFeatureSaveStates,
  kFeatureRewind,
  kFeatureNvram,
  kFeatureInputMovies,
  kFeatureGadgets,
  kFeatureInputDisplay,
  kFeatureScreenshots,
  kFeatureWidescreen,
  kFeatureCount
};

extern const std::array<const char*, kFeatureCount> kFeatureNames;

struct Profile {
  bool loaded = false;
  std::string path;
  std::string id;
  std::string title;
  std::string subtitle;
  std::string manufacturer;
  std::string year;
  std::string rom_hint;
  double aspect = 0;
  int rotation = -1;  // degrees
  int players = 0;
  int integer_scale = -1;  // 1 true, 0 false, -1 null
  std::string accent;
  std::array<int, kFeatureCount> features{-1, -1, -1, -1, -1, -1, -1, -1};  // 1, 0, -1 null
  std::string error;
};

// Parses and validates a profile text; on failure the error names the reason ("line N: ..." for syntax).
bool parse_profile(std::string_view text, Profile& profile);
bool load_profile(const std::string& path, Profile& profile);

struct ProfileSearch {
  std::string adapter_id;
  std::string profile_name;   // empty: the adapter id
  std::string explicit_path;  // --profile, empty when not given
  std::string data_folder;
  std::string base_path;  // empty when the system reports none
  std::string app_id;
};
std::optional<std::string> find_profile(const ProfileSearch& search);

struct FeatureTable {
  std::array<bool, kFeatureCount> effective{};
  std::string summary;
};

std::array<bool, kFeatureCount> supported_features(const Adapter& adapter);
// Effective flags, log lines for each feature and the one-line summary.
FeatureTable resolve_features(const Profile* profile, const Adapter& adapter);

// The whole start-up step: find, load, log, merge into the adapter copy, resolve the features.
// The adapter copy points into the profile's texts, so the profile must outlive it.
FeatureTable apply_profile(Profile& profile, Adapter& adapter, const ProfileSearch& search);

}  // namespace vx4k
