#pragma once
// Golden runs: each folder under tests/golden that holds a settings.txt is one case. The case
// plays a board program (the test cartridge, or the real-program workload of tests/workload),
// packed as one title's set, for a number of frames through the same frame loop as vx4k-run, and
// compares what came out with the folder's baseline:
//
//   settings.txt  key=value lines ('#' starts a comment line):
//                   title=orvale2|kovix|lumidrop   frames=N
//                   mode=interpreter|translated|lockstep (lockstep: the interpreter plays the
//                     case, and a second board with the translator plays it beside it; the two
//                     machines' states must be the same after every frame)
//                   program=cartridge|workload (optional, cartridge when left out)
//                   input=FILE (optional, an input script in vx4k-run's format, beside settings.txt)
//                   xfail=1 (optional: the program is known not to give the baseline yet)
//   baseline.png  the last frame, unrotated
//   audio.txt     the whole run's sound as the speaker plays it: "audio XXXXXXXX samples N", the
//                 CRC-32 of every 16-bit stereo sample (the audio vx4k-run prints) and their count
//   hashes.txt    one vx4k-run --hashes line per frame: picture and sound of every frame
//
// Rebaselining rewrites baseline.png, audio.txt and hashes.txt from a run, except for xfail cases, whose
// baseline is the result the program should give and so is kept.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/vx4k-run/run_core.h"

namespace vx4k::golden {

struct CaseSettings {
  std::string title;
  int title_index = -1;
  long frames = 0;
  bool translated = false;
  bool lockstep = false;
  std::string program = "cartridge";
  std::string input;  // file name relative to the case folder, or empty
  bool xfail = false;
};

// False with the file, line and reason in `error` when a key is unknown, a value is not one of
// the allowed ones, or title, frames or mode is missing.
bool read_settings(const std::filesystem::path& file, CaseSettings& settings, std::string& error);

// The names of the case folders under `root`, sorted.
std::vector<std::string> find_cases(const std::filesystem::path& root);

// The case's name in golden_tests (Cases/GoldenCase.MatchesBaseline/<id>): test names take only
// letters, digits and underscores, so every other character becomes an underscore, as
// tests/golden/CMakeLists.txt does too.
std::string test_id(const std::string& case_name);

struct CaseRun {
  CaseSettings settings;
  std::vector<headless::FrameHashes> frames;
  std::vector<uint8_t> last_picture;  // RGB rows, unrotated
  int width = 0, height = 0;
  std::vector<int16_t> audio;  // every stereo sample the run delivered
};

// Plays the case in `folder` as its settings say; false with the reason in `error` when it
// cannot, including a translated case whose code all ran on the interpreter and a lockstep case
// whose two machines parted (the first frame they differ after and where).
bool play_case(const std::filesystem::path& folder, CaseRun& run, std::string& error);

enum class Action { kCompare, kRebaseline };

struct Outcome {
  bool passed = false;
  std::string report;  // what differed, what was written, or why the case could not run
};

// Compares a run of the case in `folder` with its baseline, or writes the baseline from it. When
// the run differs, its own PNG and hashes go to `output_root`/<case name>/ for a look or a diff.
Outcome judge_case(const std::filesystem::path& folder, const CaseRun& run, Action action,
                   const std::filesystem::path& output_root);

// play_case, then judge_case.
Outcome run_case(const std::filesystem::path& folder, Action action, const std::filesystem::path& output_root);

}  // namespace vx4k::golden
