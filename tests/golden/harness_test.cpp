// The golden harness itself: a short case is rebaselined into a temporary folder, then its
// baseline is spoiled in one way at a time and the harness has to say what differs, where.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "golden_case.h"
#include "persist/png.h"
#include "png_reader.h"
#include "synthetic_set.h"

namespace fs = std::filesystem;

namespace vx4k::golden {
namespace {

// Has to reach past the last input change at 14 and the latest spoiled frame, 15 + 3 = 18. The
// expected texts "19 frames, the run 20" and "frame 20 (the last)" depend on it too.
constexpr int kFrames = 20;

// A missing file reads as an empty string, so a comparison with real text fails rather than
// throws.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream closes at the end of the statement, so the text is on file before the
// harness reads it.
void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Replaces `field` ("picture", "audio" or "samples") of frame `frame` in the hashes text.
void spoil_hash(std::string& hashes, int frame, const std::string& field) {
  size_t line = 0;
  // Each pass steps over one newline: for frame 3 two passes lead to the start of the third line.
  // The frame has to be in the text.
  for (int i = 1; i < frame; ++i) line = hashes.find('\n', line) + 1;
  // The added 1 is for the space after the name, so `at` is the first character of the value.
  const size_t at = hashes.find(field + " ", line) + field.size() + 1;
  // The new character is a digit in hexadecimal and decimal alike, and never the old one. The line
  // still parses, so the harness meets a difference and not a damaged file.
  hashes[at] = hashes[at] == '1' ? '2' : '1';
}

// One short case, played once; each test judges that run against a baseline of its own.
class GoldenHarness : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const fs::path folder = synthetic::fresh_temp_folder("golden-play");
    write_text(folder / "settings.txt", "# a short run\ntitle = kovix\nframes=" + std::to_string(kFrames) +
                                            "\nmode=interpreter\ninput=input.txt\n");
    write_text(folder / "input.txt", "0 0\n8 8\n14 20\n");
    std::string error;
    EXPECT_TRUE(play_case(folder, run_, error)) << error;
    // Judging needs neither settings.txt nor the input script, so the folder can go once the run
    // is held in run_.
    fs::remove_all(folder);
  }
  static void TearDownTestSuite() { run_ = {}; }

  // Every test gets a folder and baseline of its own, so spoiled files do not reach the next one.
  // The name short-case returns in the expected output paths and, as short_case, in the test
  // filter.
  void SetUp() override {
    root_ = synthetic::fresh_temp_folder("golden");
    folder_ = root_ / "cases" / "short-case";
    fs::create_directories(folder_);
    const Outcome written = judge(run_, Action::kRebaseline);
    // A fatal failure in SetUp keeps the test body from running against a baseline that was not
    // written.
    ASSERT_TRUE(written.passed) << written.report;
    // The unspoiled text, from which the tests make their spoiled copies.
    hashes_ = read_text(folder_ / "hashes.txt");
  }
  void TearDown() override { fs::remove_all(root_); }

  Outcome judge(const CaseRun& run, Action action = Action::kCompare) {
    return judge_case(folder_, run, action, root_ / "runs");
  }
  Outcome compare() { return judge(run_); }

  // Static because the run is made once for the suite. The tests share it, so one that needs a
  // changed run copies it first.
  static inline CaseRun run_;
  fs::path root_, folder_;
  std::string hashes_;
};
TEST_F(GoldenHarness, ARebaselinedCaseMatchesAndStoresOneLinePerFrame) {
  ASSERT_EQ(run_.frames.size(), size_t(kFrames));
  const Outcome outcome = compare();
  EXPECT_TRUE(outcome.passed) << outcome.report;
  EXPECT_EQ(std::count(hashes_.begin(), hashes_.end(), '\n'), kFrames);
  // A search from position 0 backwards can match only at the start, so this tests how the text
  // begins.
  EXPECT_EQ(hashes_.rfind("frame 1 picture ", 0), 0u);
  // Output is written only for a run that differs, so a match must not even create the folder.
  EXPECT_FALSE(fs::exists(root_ / "runs"));
}

TEST_F(GoldenHarness, NamesTheFirstDifferingFrameAndWhatDiffered) {
  const struct {
    int frame;
    std::vector<std::string> fields;
    std::string expected;
  } cases[] = {
      {12, {"picture"}, "frame 12: picture differs (baseline "},
      {15, {"audio"}, "frame 15: sound differs (baseline "},
      {9, {"samples"}, "frame 9: sound differs (baseline "},
      {10, {"picture", "audio"}, "frame 10: picture and sound differ (baseline picture "},
  };
  for (const auto& c : cases) {
    // Starts from the good text each time, so the spoiled fields of one row do not pile up in the
    // next.
    std::string hashes = hashes_;
    for (const std::string& field : c.fields) spoil_hash(hashes, c.frame, field);
    spoil_hash(hashes, c.frame + 3, "picture");  // a later difference is not the one reported
    write_text(folder_ / "hashes.txt", hashes);
    const Outcome outcome = compare();
    EXPECT_FALSE(outcome.passed);
    EXPECT_NE(outcome.report.find(c.expected), std::string::npos) << outcome.report;
    EXPECT_EQ(outcome.report.find("frame " + std::to_string(c.frame + 3) + ":"), std::string::npos) << outcome.report;
    EXPECT_NE(outcome.report.find((root_ / "runs/short-case/run.png").string()), std::string::npos) << outcome.report;
    // The output holds the run's own hashes, which equal the unspoiled text because the baseline
    // was written from this same run.
    EXPECT_EQ(read_text(root_ / "runs/short-case/hashes.txt"), hashes_);
  }

  // Searching from size() - 2 skips the final newline and finds the one before it, so exactly the
  // last line is cut off and 19 remain.
  write_text(folder_ / "hashes.txt", hashes_.substr(0, hashes_.rfind('\n', hashes_.size() - 2) + 1));
  const Outcome shorter = compare();
  EXPECT_FALSE(shorter.passed);
  EXPECT_NE(shorter.report.find("hashes.txt holds 19 frames, the run 20"), std::string::npos) << shorter.report;
}

TEST_F(GoldenHarness, ComparesTheWholeRunsSoundWithAudioTxt) {
  const std::string audio = read_text(folder_ / "audio.txt");
  ASSERT_EQ(audio.rfind("audio ", 0), 0u) << audio;
  EXPECT_NE(audio.find(" samples " + std::to_string(run_.audio.size() / 2) + "\n"), std::string::npos) << audio;

  // One sample of the run changed, and nothing else: audio.txt alone has to catch it.
  CaseRun changed = run_;
  // Flips the lowest bit of one 16-bit value near the middle. The per-frame hashes in the copy
  // stay as they were, so compare_hashes finds nothing.
  changed.audio[changed.audio.size() / 2] ^= 1;
  const Outcome outcome = judge(changed);
  EXPECT_FALSE(outcome.passed);
  // The first 14 characters are "audio " and the eight digits of the CRC.
  EXPECT_NE(
      outcome.report.find("the whole run's sound differs from audio.txt (baseline " + audio.substr(0, 14) + " samples"),
      std::string::npos)
      << outcome.report;
}

TEST_F(GoldenHarness, ComparesTheLastPictureWithTheBaselinePng) {
  std::ifstream in(folder_ / "baseline.png", std::ios::binary);
  DecodedPng picture;
  std::string error;
  ASSERT_TRUE(decode_png({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}, picture, error));
  // Row 7, column 5, at three bytes a pixel; the next line changes one bit of its second byte,
  // green.
  uint8_t* pixel = &picture.rgb[3 * (7 * picture.width + 5)];
  pixel[1] ^= 0x08;
  // Encoded again as a proper PNG, so that decoding succeeds and the pixel comparison is what
  // finds the change.
  const std::vector<uint8_t> png = encode_png(picture.rgb.data(), picture.width, picture.height);
  std::ofstream(folder_ / "baseline.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));

  const Outcome outcome = compare();
  EXPECT_FALSE(outcome.passed);
  EXPECT_NE(
      outcome.report.find("frame 20 (the last): picture differs from baseline.png in 1 pixel, the first at (5, 7)"),
      std::string::npos)
      << outcome.report;
  // hashes.txt still agrees with the run, so only the comparison with the PNG may speak of frame
  // 20.
  EXPECT_EQ(outcome.report.find("frame 20: picture differs"), std::string::npos) << outcome.report;
}

TEST_F(GoldenHarness, AnExpectedFailurePassesOnlyWhileItFails) {
  // The mark is set on a copy, since run_ is shared with the other tests.
  CaseRun expected_to_fail = run_;
  expected_to_fail.settings.xfail = true;
  const Outcome matching = judge(expected_to_fail);
  EXPECT_FALSE(matching.passed);
  EXPECT_NE(matching.report.find("marked xfail=1 but now matches its baseline"), std::string::npos) << matching.report;

  std::string hashes = hashes_;
  spoil_hash(hashes, 4, "audio");
  write_text(folder_ / "hashes.txt", hashes);
  const Outcome failing = judge(expected_to_fail);
  EXPECT_TRUE(failing.passed) << failing.report;
  // The newline and indent in the expected text show that the list of differences follows the
  // heading directly, with frame 4 first.
  EXPECT_NE(failing.report.find("as expected (xfail=1):\n  frame 4: sound differs"), std::string::npos)
      << failing.report;

  // Its baseline says what it should give: rebaselining leaves it alone.
  EXPECT_TRUE(judge(expected_to_fail, Action::kRebaseline).passed);
  // The spoiled text is still there; a rewrite would have put the run's own hashes back.
  EXPECT_EQ(read_text(folder_ / "hashes.txt"), hashes);
}

TEST_F(GoldenHarness, ACaseWithoutBaselineSaysHowToWriteIt) {
  // The line stops after the picture, so it does not parse. That is a damaged baseline, whose
  // report gives a reason, unlike the missing files below.
  write_text(folder_ / "hashes.txt", "frame 1 picture 00000000\n");
  const Outcome damaged = compare();
  EXPECT_FALSE(damaged.passed);
  EXPECT_NE(damaged.report.find("hashes.txt line 1 is not the line of frame 1"), std::string::npos) << damaged.report;

  write_text(folder_ / "hashes.txt", hashes_);
  // hashes.txt is whole again, so the missing audio.txt is the only cause of the next failure.
  fs::remove(folder_ / "audio.txt");
  EXPECT_FALSE(compare().passed);

  fs::remove(folder_ / "baseline.png");
  const Outcome outcome = compare();
  EXPECT_FALSE(outcome.passed);
  // With baseline.png gone the hashes are not read, so no reason stands before the semicolon. The
  // filter uses the test id, short_case, and not the folder's name.
  EXPECT_NE(
      outcome.report.find("short-case has no readable baseline; VX4K_REBASELINE=1 build/tests/golden/golden_tests "
                          "--gtest_filter='*/short_case' writes it"),
      std::string::npos)
      << outcome.report;
}

TEST(GoldenSettings, RefuseWhatTheyDoNotKnow) {
  const fs::path folder = synthetic::fresh_temp_folder("golden-settings");
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"title=kovix\nframes=10\nmode=interpreter\nscene=3\n", "line 4: unknown key \"scene\""},
      {"title=kovix\nframes=10\nmode=native\n", "line 3: mode must be interpreter, translated or lockstep"},
      {"title=kovix\nprogram=sqlite\n", "line 2: program must be cartridge or workload"},
      {"title=orvale\nframes=10\nmode=translated\n", "line 1: title must be orvale2, kovix or lumidrop"},
      {"title=kovix\nframes=ten\nmode=translated\n", "line 2: frames must be a number from 1 to 100000"},
      {"title=kovix\nframes=0\nmode=translated\n", "line 2: frames must be a number from 1 to 100000"},
      {"title=kovix\nxfail=yes\n", "line 2: xfail must be 0 or 1"},
      {"title=kovix\nframes 10\n", "line 2: not a key=value line"},
      {"title=kovix\nmode=translated\n", ": no frames="},
      {"frames=5\nmode=translated\n", ": no title="},
      {"title=lumidrop\nframes=5\n", ": no mode="},
  };
  for (const auto& c : cases) {
    write_text(folder / "settings.txt", c.text);
    CaseSettings settings;
    std::string error;
    EXPECT_FALSE(read_settings(folder / "settings.txt", settings, error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " gave " << error;
  }

  // The comment, the empty line and the blanks round the first key and value must all be passed
  // over.
  write_text(folder / "settings.txt", "# comment\n\n title = lumidrop \nframes=300\nmode=translated\nxfail=1\n");
  CaseSettings settings;
  std::string error;
  ASSERT_TRUE(read_settings(folder / "settings.txt", settings, error)) << error;
  EXPECT_EQ(settings.title_index, 2);
  EXPECT_EQ(settings.frames, 300);
  EXPECT_TRUE(settings.translated);
  EXPECT_TRUE(settings.xfail);
  EXPECT_TRUE(settings.input.empty());
  EXPECT_FALSE(settings.lockstep);
  EXPECT_EQ(settings.program, "cartridge");

  write_text(folder / "settings.txt", "title=orvale2\nframes=20\nmode=lockstep\nprogram=workload\n");
  // Reads into the object that still holds the lumidrop case; read_settings has to start it over
  // from the defaults.
  ASSERT_TRUE(read_settings(folder / "settings.txt", settings, error)) << error;
  EXPECT_TRUE(settings.lockstep);
  EXPECT_FALSE(settings.translated);  // the interpreter plays it, the translator beside it
  EXPECT_EQ(settings.program, "workload");
  fs::remove_all(folder);
}

TEST(GoldenSettings, ACaseWithoutItsInputScriptDoesNotRun) {
  const fs::path folder = synthetic::fresh_temp_folder("golden-input");
  write_text(folder / "settings.txt", "title=kovix\nframes=10\nmode=interpreter\ninput=missing.txt\n");
  CaseRun run;
  std::string error;
  // The script is read before any set is built or title started, so this fails without a board.
  EXPECT_FALSE(play_case(folder, run, error));
  EXPECT_EQ(error, "cannot read the input script " + (folder / "missing.txt").string());
  fs::remove_all(folder);
}

TEST(GoldenSettings, CasesAreTheFoldersWithSettings) {
  const fs::path root = synthetic::fresh_temp_folder("golden-find");
  // Created out of order, so the expected list also shows the sorting.
  for (const char* name : {"b-case", "a-case", "no-settings"}) fs::create_directories(root / name);
  // Empty files are enough: find_cases looks only for the name, and the contents matter when a
  // case is played.
  write_text(root / "a-case/settings.txt", "");
  write_text(root / "b-case/settings.txt", "");
  // A settings.txt in the root itself does not make the root a case.
  write_text(root / "settings.txt", "");
  EXPECT_EQ(find_cases(root), (std::vector<std::string>{"a-case", "b-case"}));
  fs::remove_all(root);
}

}  // namespace
}  // namespace vx4k::golden
