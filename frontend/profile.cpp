/*
 * Finds a game's JSON profile, reads it with a small hand-written parser and folds what it says
 * into the adapter. apply_profile drives the whole: find_profile picks a file, load_profile reads
 * and checks it, and resolve_features weighs the profile's wishes against what the adapter's
 * callbacks allow. The parser writes straight into the Profile as it goes, so a failed parse can
 * leave fields filled, and apply_profile then resets the profile. The adapter ends up with
 * pointers into the profile's strings, which is why the merge comes after the last reset.
 */
#include "frontend/profile.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/log.h"
#include "frontend/platform/files.h"

namespace vx4k {

// Indexed by the Feature enum, so the order must match it. The same strings are the keys of the
// profile's "features" object and the names in the log and the summary.
const std::array<const char*, kFeatureCount> kFeatureNames{"save_states", "rewind",        "nvram",       "input_movies",
                                                           "gadgets",     "input_display", "screenshots", "widescreen"};

namespace {

// Bounds the recursion of skip_value, so that deeply nested data under an unknown key ends in an
// error and not in a used-up stack.
constexpr int kMaxSkipDepth = 32;

// Field sizes of the profile record, terminator included.
constexpr size_t kIdSize = 32, kTitleSize = 96, kSubtitleSize = 128, kManufacturerSize = 96, kYearSize = 16,
                 kRomHintSize = 64, kAccentSize = 16, kErrorSize = 256, kPathSize = 512;

// Numbers of any size come in as doubles; outside the int range (or NaN) they are pinned to it
// rather than converted with undefined results.
int to_int(double value) {
  // NaN compares false with everything, so the two range tests below would let it through to the
  // cast. It becomes 0 here.
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return 2147483647;
  if (value <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(value);
}

// `size` counts the terminator, so at most size - 1 bytes stay: with 16, a text of 20 bytes keeps
// 15. `size` must be at least 1.
std::string cut(std::string text, size_t size) {
  if (text.size() >= size) text.resize(size - 1);
  return text;
}

// A recursive-descent reader over the profile text. The first error wins and stops the parse.
class ProfileParser {
 public:
  // Keeps a view and a reference, so the text and the profile must both outlive the parser.
  ProfileParser(std::string_view text, Profile& profile) : text_(text), profile_(profile) {}

  // Succeeds only when the text is one object with nothing but white space around it.
  bool run() {
    skip_space();
    if (!at('{')) return fail("expected an object");
    if (!object([this](const std::string& key) { return top_member(key); })) return false;
    skip_space();
    if (pos_ < text_.size()) return fail("trailing data after the profile object");
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  std::string_view text_;
  Profile& profile_;
  size_t pos_ = 0;
  std::string error_;

  bool fail(const char* message) {
    if (!error_.empty()) return false;
    int line = 1;
    for (size_t i = 0; i < pos_ && i < text_.size(); ++i) line += text_[i] == '\n';
    char text[kErrorSize];
    std::snprintf(text, sizeof text, "line %d: %s", line, message);
    error_ = text;
    return false;
  }

  bool at_end() const { return pos_ >= text_.size(); }
  // False at the end of the text too, so it needs no bounds test before it. Callers ask at_end()
  // first just to report "unexpected end" instead of a missing character.
  bool at(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  // The cast is needed because isspace is undefined for negative values, which a plain char above
  // 127 can be.
  void skip_space() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }
  // pos_ may equal the text's size, where substr gives an empty view; past it substr would throw.
  bool starts_with(std::string_view word) const { return text_.substr(pos_).starts_with(word); }

  // Members of an object; the cursor is on its '{'.
  template <typename Member>
  bool object(Member member) {
    // On success the cursor ends just past the '}'. `member` is called with the cursor on the
    // first character of the value and must consume exactly that value; when it returns false the
    // object ends there.
    ++pos_;
    skip_space();
    // The empty object is taken here, since the loop wants a key each time round. A trailing
    // comma, as in {"a":1,}, therefore fails with "expected a string".
    if (at('}')) {
      ++pos_;
      return true;
    }
    for (;;) {
      skip_space();
      if (at_end()) return fail("unexpected end");
      std::string key;
      if (!string_value(key)) return false;
      skip_space();
      if (at_end()) return fail("unexpected end");
      if (!at(':')) return fail("expected ':'");
      ++pos_;
      skip_space();
      if (at_end()) return fail("unexpected end");
      if (!member(key)) return false;
      skip_space();
      if (at_end()) return fail("unexpected end");
      if (at(',')) {
        ++pos_;
        continue;
      }
      if (at('}')) {
        ++pos_;
        return true;
      }
      return fail("expected ',' or '}'");
    }
  }

  // Reads a quoted string into `out` and leaves the cursor after the closing quote. Unescaped
  // bytes, line breaks included, are taken as they come.
  bool string_value(std::string& out) {
    if (at_end()) return fail("unexpected end");
    if (!at('"')) return fail("expected a string");
    ++pos_;
    out.clear();
    while (pos_ < text_.size() && text_[pos_] != '"') {
      char c = text_[pos_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      // A backslash as the last byte leaves the loop and ends in the "unterminated string" error
      // below.
      if (pos_ >= text_.size()) break;
      char e = text_[pos_++];
      if (e == 'n') {
        out += '\n';
      } else if (e == 't') {
        out += '\t';
      } else if (e == 'r') {
        out += '\r';
      } else if (e == 'u') {
        unsigned code = 0;
        for (int digits = 0; digits < 4 && pos_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[pos_]));
             ++digits) {
          char h = text_[pos_++];
          code = code * 16 + (std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : (std::tolower(h) - 'a' + 10));
        }
        // A NUL would end the text early, so it is dropped.
        if (code != 0) out += code < 128 ? static_cast<char>(code) : '?';
      } else {
        // The escaped quote, backslash and slash stand for themselves.
        out += e;
      }
    }
    if (pos_ >= text_.size()) return fail("unterminated string");
    ++pos_;
    return true;
  }

  // strtod's grammar is wider than JSON's: it also takes a leading plus, hex, infinity and NaN.
  // That is why values bound for an int go through to_int.
  bool number_value(double& out) {
    if (at_end()) return fail("unexpected end");
    // The text is a std::string's view, so strtod stops at its terminator at the latest.
    const char* start = text_.data() + pos_;
    char* end = nullptr;
    out = std::strtod(start, &end);
    // strtod leaves `end` at the start when it could read nothing, which is the only sign of a
    // missing number.
    if (end == start) return fail("expected a number");
    pos_ += static_cast<size_t>(end - start);
    return true;
  }

  // true, false or null as 1, 0, -1.
  bool tristate_value(int& out) {
    if (at_end()) return fail("unexpected end");
    const std::pair<std::string_view, int> words[] = {{"true", 1}, {"false", 0}, {"null", -1}};
    // Matches by prefix alone. What follows is checked by object(), so "truex" fails there for
    // want of ',' or '}'.
    for (const auto& [word, value] : words) {
      if (starts_with(word)) {
        pos_ += word.size();
        out = value;
        return true;
      }
    }
    return fail("expected true or false");
  }

  // Steps over the value of a key the profile does not use, still checking its syntax. `depth`
  // grows by one with each object or array entered; 32 passes and 33 is refused.
  bool skip_value(int depth = 0) {
    if (at_end()) return fail("unexpected end");
    if (depth > kMaxSkipDepth) return fail("nesting too deep");
    std::string ignored;
    if (at('"')) return string_value(ignored);
    if (at('{')) return object([&](const std::string&) { return skip_value(depth + 1); });
    if (at('[')) return skip_array(depth + 1);
    for (std::string_view word : {"true", "false", "null"}) {
      if (starts_with(word)) {
        pos_ += word.size();
        return true;
      }
    }
    double number;
    return number_value(number);
  }

  // `depth` is already that of the elements, as skip_value adds the one before calling. The cursor
  // must be on the '['.
  bool skip_array(int depth) {
    ++pos_;
    skip_space();
    if (at(']')) {
      ++pos_;
      return true;
    }
    for (;;) {
      skip_space();
      if (!skip_value(depth)) return false;
      skip_space();
      if (at_end()) return fail("unexpected end");
      if (at(',')) {
        ++pos_;
        continue;
      }
      if (at(']')) {
        ++pos_;
        return true;
      }
      return fail("expected ',' or a closing bracket");
    }
  }

  // Reads into a local first, so a malformed string leaves the field as it was.
  bool text_field(std::string& field, size_t size) {
    std::string value;
    if (!string_value(value)) return false;
    field = cut(std::move(value), size);
    return true;
  }

  // Called by object() with the cursor on the value. Each branch must consume it, unknown keys
  // included, or object() would meet the value where it wants ',' or '}'. When a plain key appears
  // twice, the later value stands.
  bool top_member(const std::string& key) {
    if (key == "id") return text_field(profile_.id, kIdSize);
    if (key == "title") return text_field(profile_.title, kTitleSize);
    if (key == "subtitle") return text_field(profile_.subtitle, kSubtitleSize);
    if (key == "manufacturer") return text_field(profile_.manufacturer, kManufacturerSize);
    if (key == "rom_hint") return text_field(profile_.rom_hint, kRomHintSize);
    if (key == "year") {
      // A year may be text or a number; a number such as 1992.7 goes through to_int and is stored
      // as "1992".
      if (at('"')) return text_field(profile_.year, kYearSize);
      double year;
      if (!number_value(year)) return false;
      profile_.year = cut(std::to_string(to_int(year)), kYearSize);
      return true;
    }
    if (key == "players") {
      double players;
      if (!number_value(players)) return false;
      profile_.players = to_int(players);
      return true;
    }
    if (key == "display") return nested_object([this](const std::string& k) { return display_member(k); });
    if (key == "features") return nested_object([this](const std::string& k) { return feature_member(k); });
    if (key == "theme") return nested_object([this](const std::string& k) { return theme_member(k); });
    return skip_value();
  }

  // Tests for the '{' itself because object() steps over one character without looking at it.
  template <typename Member>
  bool nested_object(Member member) {
    if (at_end()) return fail("unexpected end");
    if (!at('{')) return fail("expected an object");
    return object(member);
  }

  bool display_member(const std::string& key) {
    if (key == "aspect") {
      if (at('"')) {
        std::string ratio;
        if (!string_value(ratio)) return false;
        double w = 0, h = 0;
        // The tests are written !(w > 0) and not w <= 0 so that a NaN, which %lf accepts, is
        // refused too. "4:3" gives 4 / 3, about 1.333; the upper limit is left to parse_profile.
        if (std::sscanf(ratio.c_str(), "%lf:%lf", &w, &h) != 2 || !(w > 0) || !(h > 0)) {
          return fail("display.aspect must look like \"4:3\"");
        }
        profile_.aspect = w / h;
        return true;
      }
      return number_value(profile_.aspect);
    }
    if (key == "rotation") {
      double degrees;
      if (!number_value(degrees)) return false;
      profile_.rotation = to_int(degrees);
      return true;
    }
    if (key == "integer_scale") return tristate_value(profile_.integer_scale);
    return skip_value();
  }

  bool feature_member(const std::string& key) {
    for (int f = 0; f < kFeatureCount; ++f) {
      if (key == kFeatureNames[f]) return tristate_value(profile_.features[f]);
    }
    return skip_value();
  }

  bool theme_member(const std::string& key) {
    if (key == "accent") return text_field(profile_.accent, kAccentSize);
    return skip_value();
  }
};

}  // namespace

// The range checks run after the parse, when the values are final. Zero players or a zero aspect
// means "not given" and passes, since apply_profile looks only at values above zero.
bool parse_profile(std::string_view text, Profile& profile) {
  ProfileParser parser(text, profile);
  if (!parser.run()) {
    profile.error = parser.error();
    return false;
  }
  if (profile.players > 8) {
    profile.error = "players must be 1-8";
    return false;
  }
  if (profile.aspect < 0 || profile.aspect > 4) {
    profile.error = "display.aspect is out of range";
    return false;
  }
  return true;
}

// Starts from a blank profile, so nothing of an earlier load shows through. The path and the error
// are filled even on failure; `loaded` turns true only after the parse and the range checks.
bool load_profile(const std::string& path, Profile& profile) {
  profile = Profile{};
  profile.path = cut(path, kPathSize);
  auto text = read_whole_file(path);
  if (!text) {
    profile.error = cut("cannot read " + path, kErrorSize);
    return false;
  }
  profile.loaded = parse_profile(*text, profile);
  return profile.loaded;
}

// Candidates are tried in order: the explicit path, the data folder, the base path, then the share
// folder beside it. An explicit path that is not a file does not end the search; the next
// candidates are tried.
std::optional<std::string> find_profile(const ProfileSearch& search) {
  std::string file = (search.profile_name.empty() ? search.adapter_id : search.profile_name) + ".json";
  std::vector<std::string> candidates;
  if (!search.explicit_path.empty()) candidates.push_back(search.explicit_path);
  auto in_folder = [&](const std::string& folder) {
    auto profiles = join_path(folder, "profiles");
    auto path = profiles ? join_path(*profiles, file) : std::nullopt;
    if (path) candidates.push_back(*path);
  };
  if (!search.data_folder.empty()) in_folder(search.data_folder);
  if (!search.base_path.empty()) {
    in_folder(search.base_path);
    auto share = join_path(search.base_path, "../share/" + search.app_id);
    if (share) in_folder(*share);
  }
  for (const std::string& candidate : candidates) {
    if (is_file(candidate)) return candidate;
  }
  return std::nullopt;
}

// The values are positional, in the order of the Feature enum. Rewind and input movies need the
// same three state callbacks as save states, while widescreen is off whatever the adapter offers.
std::array<bool, kFeatureCount> supported_features(const Adapter& a) {
  bool states = a.save_state && a.load_state && a.check_state;
  bool nvram = a.save_nvram && a.load_nvram;
  return {states, states, nvram, states, true, true, true, false};
}

// A null profile counts as -1, "no wish", for each feature. A supported feature is on for -1 and 1
// and off only for an explicit false; an unsupported one stays false even when asked for.
FeatureTable resolve_features(const Profile* profile, const Adapter& adapter) {
  FeatureTable table;
  auto supported = supported_features(adapter);
  for (int f = 0; f < kFeatureCount; ++f) {
    bool s = supported[f];
    int r = profile ? profile->features[f] : -1;
    const char* shown;
    if (s) {
      table.effective[f] = r != 0;
      shown = r == 0 ? "off" : "on";
    } else {
      shown = profile && r == 1 ? "unsupported" : "n/a";
    }
    log_line("feature %-14s requested=%s supported=%s -> %s", kFeatureNames[f],
             r == 1 ? "yes" : r == 0 ? "no" : "-", s ? "yes" : "no", shown);
    if (table.summary.size() < 360) {
      table.summary += std::string(f == 0 ? "" : ",  ") + kFeatureNames[f] + ": " + shown;
    }
  }
  if (table.summary.size() >= 400) table.summary.resize(399);
  return table;
}

// A profile that is missing, malformed or meant for another game leaves the adapter's values as
// they are. Each refusal leaves `loaded` false, which skips the merge and hands resolve_features a
// null pointer.
FeatureTable apply_profile(Profile& profile, Adapter& adapter, const ProfileSearch& search) {
  profile = Profile{};
  auto path = find_profile(search);
  const std::string& name = search.profile_name.empty() ? search.adapter_id : search.profile_name;
  if (!path) {
    log_line("profile: none found for '%s' (using adapter defaults)", name.c_str());
  } else if (!load_profile(*path, profile)) {
    log_line("profile %s rejected: %s (using adapter defaults)", path->c_str(), profile.error.c_str());
    profile = Profile{};
  } else {
    log_line("profile: %s", path->c_str());
  }
  // An empty id fits any game. This test must stay ahead of the merge, since a reset after it
  // would leave the adapter pointing at discarded texts.
  if (profile.loaded && !profile.id.empty() && profile.id != search.adapter_id) {
    log_line("profile id '%s' does not match game '%s'; ignoring it", profile.id.c_str(), search.adapter_id.c_str());
    profile = Profile{};
  }
  if (profile.loaded) {
    // These are pointers and not copies, so assigning to the profile's strings later would leave
    // the adapter with stale ones.
    if (!profile.title.empty()) adapter.title = profile.title.c_str();
    if (!profile.subtitle.empty()) adapter.subtitle = profile.subtitle.c_str();
    if (!profile.rom_hint.empty()) adapter.rom_name = profile.rom_hint.c_str();
    if (profile.aspect > 0) adapter.aspect = profile.aspect;
    if (profile.players > 0 && profile.players != adapter.players) {
      log_line("profile asks for %d players; the adapter defines %d (adapter wins)", profile.players, adapter.players);
    }
    if (profile.rotation >= 0) {
      if (profile.rotation % 90 == 0) {
        // Degrees become quarter turns, wrapped into 0 to 3: 270 gives 3, and 450 gives 5 & 3 = 1.
        adapter.rotation = (profile.rotation / 90) & 3;
      } else {
        log_line("profile rotation %d is not a multiple of 90; ignored", profile.rotation);
      }
    }
  }
  return resolve_features(profile.loaded ? &profile : nullptr, adapter);
}

}  // namespace vx4k
