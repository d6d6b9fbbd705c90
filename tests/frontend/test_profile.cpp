/*
 * Covers the path of a game profile from JSON text to a changed adapter. The parser tests hand
 * text straight to parse_profile and look at the fields or the exact error. The file tests build a
 * scratch folder, drop JSON into it and run find_profile or apply_profile on it. The outcome of
 * apply_profile is read in three places: the adapter it changed, the FeatureTable it returned and
 * the log file. The last test skips the disk and gives resolve_features a profile filled in by
 * hand.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "frontend/log.h"
#include "frontend/platform/files.h"
#include "frontend/profile.h"
#include "test_adapter.h"

namespace vx4k {

namespace {

// The expectation is non-fatal: a text that is wrongly accepted is reported here, and the error is
// still returned for the caller to compare.
std::string parse_error(const std::string& text) {
  Profile p;
  EXPECT_FALSE(parse_profile(text, p)) << text;
  return p.error;
}

// On failure the text and the parser's error are printed, and the test goes on with whatever
// fields were filled.
Profile parsed(const std::string& text) {
  Profile p;
  EXPECT_TRUE(parse_profile(text, p)) << text << ": " << p.error;
  return p;
}

TEST(Profile, ReadsEveryField) {
  // In a raw string the backslashes reach the parser as written, so it is the parser that decodes
  // the escapes. Unknown keys with nested values sit at several levels to show that they are
  // skipped whole.
  Profile p = parsed(R"({"id":"testgame","title":"T\u0041\u00e9\n","subtitle":"S","manufacturer":"M","year":2006.7,
    "rom_hint":"r.zip","players":2.9,"display":{"aspect":"16:9","rotation":270,"integer_scale":true,"x":[1,{"a":null}]},
    "features":{"rewind":false,"nvram":null,"save_states":true,"other":1},"theme":{"accent":"Jade","more":"x"},
    "unknown":[true,false,null,-1.5e3,"s",{}]})");
  EXPECT_EQ(p.id, "testgame");
  // The first escape is plain A. The second lies outside ASCII and becomes a question mark.
  EXPECT_EQ(p.title, "TA?\n");
  // A numeric year loses its fraction and is kept as text.
  EXPECT_EQ(p.year, "2006");
  EXPECT_EQ(p.rom_hint, "r.zip");
  // The fraction is dropped, not rounded: 2.9 gives 2.
  EXPECT_EQ(p.players, 2);
  EXPECT_NEAR(p.aspect, 16.0 / 9.0, 1e-12);
  EXPECT_EQ(p.rotation, 270);
  EXPECT_EQ(p.integer_scale, 1);
  EXPECT_EQ(p.accent, "Jade");
  EXPECT_EQ(p.features[kFeatureSaveStates], 1);
  EXPECT_EQ(p.features[kFeatureRewind], 0);
  // -1 means the profile has no say; null leaves it so, while false gives 0.
  EXPECT_EQ(p.features[kFeatureNvram], -1);
  // Year may also be a string, and aspect may also be a plain number.
  EXPECT_EQ(parsed(R"({"year":"MMVI","display":{"aspect":1.5}})").aspect, 1.5);
  EXPECT_EQ(parsed(" { } \n").players, 0);
  // Numbers far outside the int range end at its limits. A bare cast from such a double would be
  // undefined.
  Profile huge = parsed(R"({"year":1e300,"display":{"rotation":-1e300},"players":-1e300})");
  EXPECT_EQ(huge.year, "2147483647");
  // Written as a subtraction because 2147483648 does not fit an int, so the literal could not
  // simply be negated.
  EXPECT_EQ(huge.rotation, -2147483647 - 1);
}

TEST(Profile, TextsAreCutToTheirFields) {
  // Overlong text is no error: 40 characters of id are cut to 31 and 20 of accent to 15.
  Profile p = parsed("{\"id\":\"" + std::string(40, 'i') + "\",\"theme\":{\"accent\":\"" + std::string(20, 'a') + "\"}}");
  EXPECT_EQ(p.id.size(), 31u);
  EXPECT_EQ(p.accent.size(), 15u);
}

struct ErrorCase {
  const char* text;
  const char* error;
};

TEST(Profile, Errors) {
  const ErrorCase cases[] = {
      {"[1]", "line 1: expected an object"},
      {"", "line 1: expected an object"},
      {"{\"players\": 9}", "players must be 1-8"},
      {"{\n\"display\": {\n\"aspect\": \"4-3\"}}", "line 3: display.aspect must look like \"4:3\""},
      {"{\"display\": {\"aspect\": \"0:3\"}}", "line 1: display.aspect must look like \"4:3\""},
      {"{\"display\": {\"aspect\": 5}}", "display.aspect is out of range"},
      {"{\"display\": {\"aspect\": -1}}", "display.aspect is out of range"},
      {"{\"display\": 3}", "line 1: expected an object"},
      {"{\"display\": {\"integer_scale\": 1}}", "line 1: expected true or false"},
      {"{\"features\": {\"rewind\": \"yes\"}}", "line 1: expected true or false"},
      {"{\"title\": 5}", "line 1: expected a string"},
      {"{\"theme\": {\"accent\": 5}}", "line 1: expected a string"},
      {"{\"players\": \"two\"}", "line 1: expected a number"},
      {"{\n  // comment\n  \"id\": \"x\"\n}", "line 2: expected a string"},
      {"{\n  \"id\": \"x\",\n}", "line 3: expected a string"},
      {"{\"id\" \"x\"}", "line 1: expected ':'"},
      {"{\"id\": \"x\" \"t\": 1}", "line 1: expected ',' or '}'"},
      {"{\"x\": [1 2]}", "line 1: expected ',' or a closing bracket"},
      {"{\"x\": [1,", "line 1: unexpected end"},
      {"{\"x\": ", "line 1: unexpected end"},
      {"{\"id\": \"abc", "line 1: unterminated string"},
      {"{\"x\": nope}", "line 1: expected a number"},
      {"{} {}", "line 1: trailing data after the profile object"},
  };
  for (const ErrorCase& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

TEST(Profile, NestingLimit) {
  // 40 nested arrays are refused and 30 pass, so the limit lies between; the exact depth is not
  // pinned. The limit counts for unknown keys too, whose values are only skipped.
  std::string deep40 = "{\"junk\": " + std::string(40, '[') + std::string(40, ']') + "}";
  EXPECT_EQ(parse_error(deep40), "line 1: nesting too deep");
  std::string deep30 = "{\"junk\": " + std::string(30, '[') + std::string(30, ']') + "}";
  parsed(deep30);
}

// The process id in the folder name keeps test programs that run at the same time apart. Tests
// within one process share the name, so SetUp clears it first.
class ProfileFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = (std::filesystem::temp_directory_path() / ("vx4k_profile_" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ + "/data/profiles");
    std::filesystem::create_directories(root_ + "/base/profiles");
    // The log lies inside the scratch folder, so it can be opened only once the folders exist.
    log_path_ = root_ + "/log.txt";
    log_open(log_path_);
  }
  void TearDown() override {
    // Close the log before its folder is removed.
    log_close();
    std::filesystem::remove_all(root_);
  }
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before the next call. An existing file is replaced.
  void write(const std::string& path, const std::string& text) { std::ofstream(root_ + "/" + path) << text; }
  // Reads the log while it is still open. A missing file gives an empty text, on which the
  // searches for a message fail.
  std::string log_text() { return read_whole_file(log_path_).value_or(""); }
  ProfileSearch search(const std::string& explicit_path = "") {
    // One folder is given without a closing slash and one with it; the expected paths have a
    // single slash either way.
    return {"testgame", "testgame", explicit_path, root_ + "/data", root_ + "/base/", "app"};
  }
  std::string root_;
  std::string log_path_;
};

// Files are added from the lowest rank to the highest, and each new one must win over those
// already there: base folder, data folder, explicit path.
TEST_F(ProfileFiles, SearchOrder) {
  EXPECT_FALSE(find_profile(search()).has_value());
  write("base/profiles/testgame.json", "{}");
  EXPECT_EQ(find_profile(search()).value(), root_ + "/base/profiles/testgame.json");
  write("data/profiles/testgame.json", "{}");
  EXPECT_EQ(find_profile(search()).value(), root_ + "/data/profiles/testgame.json");
  write("mine.json", "{}");
  EXPECT_EQ(find_profile(search(root_ + "/mine.json")).value(), root_ + "/mine.json");
  // An explicit path that does not exist falls back to the usual search.
  EXPECT_EQ(find_profile(search(root_ + "/missing.json")).value(), root_ + "/data/profiles/testgame.json");
  ProfileSearch no_base = search();
  // The base profile is still on disk, but an empty base path takes that folder out of the search.
  no_base.base_path.clear();
  std::filesystem::remove(root_ + "/data/profiles/testgame.json");
  EXPECT_FALSE(find_profile(no_base).has_value());
}

TEST_F(ProfileFiles, ApplyMergesAndLogs) {
  write("data/profiles/testgame.json",
        R"({"id":"testgame","title":"Profiled","rom_hint":"other.zip","players":4,"display":{"aspect":"3:4","rotation":270},
            "features":{"save_states":true,"rewind":false}})");
  Adapter adapter = make_test_adapter();
  Profile profile;
  FeatureTable table = apply_profile(profile, adapter, search());
  EXPECT_STREQ(adapter.title, "Profiled");
  EXPECT_STREQ(adapter.rom_name, "other.zip");
  EXPECT_DOUBLE_EQ(adapter.aspect, 0.75);
  // The adapter counts quarter turns: 270 degrees are 3.
  EXPECT_EQ(adapter.rotation, 3);
  // A profile cannot switch on what the adapter does not support. The refused request reads
  // "unsupported", while rewind, turned off and not supported either, reads "n/a".
  EXPECT_FALSE(table.effective[kFeatureSaveStates]);
  EXPECT_TRUE(table.effective[kFeatureGadgets]);
  EXPECT_EQ(table.summary,
            "save_states: unsupported,  rewind: n/a,  nvram: n/a,  input_movies: n/a,  gadgets: on,  input_display: on,  "
            "screenshots: on,  widescreen: n/a");
  std::string log = log_text();
  // The bracket closes the prefix of a log line, so the match is tied to the start of the message.
  EXPECT_NE(log.find("] profile: " + root_ + "/data/profiles/testgame.json\n"), std::string::npos);
  EXPECT_NE(log.find("] profile asks for 4 players; the adapter defines 2 (adapter wins)\n"), std::string::npos);
  EXPECT_NE(log.find("] feature save_states    requested=yes supported=no -> unsupported\n"), std::string::npos);
  EXPECT_NE(log.find("] feature rewind         requested=no supported=no -> n/a\n"), std::string::npos);
}

// The steps share one adapter and one profile and rewrite the same file, so a value that slipped
// through in one step would still show in the next.
TEST_F(ProfileFiles, RotationRulesAndMismatchedId) {
  Adapter adapter = make_test_adapter();
  Profile profile;
  write("data/profiles/testgame.json", R"({"display":{"rotation":45}})");
  apply_profile(profile, adapter, search());
  EXPECT_EQ(adapter.rotation, 0);
  // A negative rotation is passed over without a message, unlike 45, which is logged.
  write("data/profiles/testgame.json", R"({"display":{"rotation":-90}})");
  apply_profile(profile, adapter, search());
  EXPECT_EQ(adapter.rotation, 0);
  write("data/profiles/testgame.json", R"({"id":"kovix","title":"Wrong"})");
  apply_profile(profile, adapter, search());
  // A foreign id drops the whole profile, its title included.
  EXPECT_STREQ(adapter.title, "Test Game");
  EXPECT_FALSE(profile.loaded);
  write("data/profiles/testgame.json", R"({"players":9})");
  apply_profile(profile, adapter, search());
  // The log gathers the messages of all four calls, so one read serves the checks that follow.
  std::string log = log_text();
  EXPECT_NE(log.find("] profile rotation 45 is not a multiple of 90; ignored\n"), std::string::npos);
  EXPECT_EQ(log.find("profile rotation -90"), std::string::npos);
  EXPECT_NE(log.find("] profile id 'kovix' does not match game 'testgame'; ignoring it\n"), std::string::npos);
  EXPECT_NE(log.find("rejected: players must be 1-8 (using adapter defaults)\n"), std::string::npos);
  std::filesystem::remove(root_ + "/data/profiles/testgame.json");
  FeatureTable none = apply_profile(profile, adapter, search());
  EXPECT_NE(log_text().find("] profile: none found for 'testgame' (using adapter defaults)\n"), std::string::npos);
  // Searching backwards from position 0 matches only at the start of the text. With no profile
  // nothing was requested, so save states read "n/a" here.
  EXPECT_EQ(none.summary.rfind("save_states: n/a,  rewind: n/a", 0), 0u);
}

TEST(ProfileFeatures, SupportedFeaturesFollowTheCallbacks) {
  Adapter adapter = make_test_adapter();
  // Without captures these lambdas convert to the plain function pointers that the adapter holds.
  auto none = [](size_t*) -> void* { return nullptr; };
  auto check = [](const void*, size_t, char*, size_t) { return 1; };
  adapter.save_state = none;
  adapter.load_state = check;
  adapter.check_state = check;
  Profile p;
  p.loaded = true;
  p.features[kFeatureRewind] = 0;
  p.features[kFeatureWidescreen] = 1;
  FeatureTable t = resolve_features(&p, adapter);
  // The profile says nothing about save states, so support alone turns them on. Input movies
  // follow from the same three callbacks.
  EXPECT_TRUE(t.effective[kFeatureSaveStates]);
  EXPECT_FALSE(t.effective[kFeatureRewind]);
  EXPECT_TRUE(t.effective[kFeatureInputMovies]);
  EXPECT_FALSE(t.effective[kFeatureWidescreen]);
  // Rewind is supported here, so a refusal reads "off" and not "n/a".
  EXPECT_NE(t.summary.find("rewind: off"), std::string::npos);
  EXPECT_NE(t.summary.find("widescreen: unsupported"), std::string::npos);
}

}  // namespace

}  // namespace vx4k
