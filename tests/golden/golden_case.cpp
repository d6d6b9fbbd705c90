/*
 * Plays a case folder's board program frame by frame, then judges the result against the folder's
 * baseline or stores it as the new one. Control runs from read_settings through play_case to
 * judge_case, and run_case joins the last two. A CaseRun carries all that the judging needs, so
 * one played run can be judged many times. Failures travel as text: helpers fill an error string
 * or add to a list of differences, and the report is built from these. Once the set has loaded,
 * play_case shuts the adapter down on both ways out.
 */
#include "golden_case.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "board/board.h"
#include "base/crc32.h"
#include "board/titles.h"
#include "entry/adapter_ops.h"
#include "persist/png.h"
#include "png_reader.h"
#include "synthetic_set.h"
#include "tests/cartridge/cartridge.h"
#include "tests/workload/workload_set.h"
#include "tools/vx4k-run/run_core.h"

namespace fs = std::filesystem;

namespace vx4k::golden {
namespace {

using headless::FrameHashes;

// Strips '\r' too, so settings with Windows line endings read the same. Text of blanks alone gives
// an empty string.
std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// False only when the file cannot be opened; an empty file gives an empty vector and true.
bool read_bytes(const fs::path& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Binary mode keeps "\n" a single byte on each platform, which matters because audio.txt is read
// back as bytes and compared whole.
bool write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

bool write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The vector counts from 0 and the file from 1: frames[0] becomes the line of frame 1. read_hashes
// relies on that numbering.
std::string hashes_text(const std::vector<FrameHashes>& frames) {
  std::string text;
  for (size_t i = 0; i < frames.size(); ++i) text += headless::frame_line(static_cast<long>(i) + 1, frames[i]) + "\n";
  return text;
}

// Appends to `frames`, so the caller passes an empty vector: the number expected on a line is the
// count already read plus one.
bool read_hashes(const fs::path& path, std::vector<FrameHashes>& frames, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path.string();
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    long frame = 0;
    FrameHashes hashes;
    // Lines must run 1, 2, 3 without a gap or repeat. After two good lines, one that says frame 4
    // is refused, so index i means frame i + 1 on both sides of compare_hashes.
    if (!headless::parse_frame_line(line, frame, hashes) || frame != static_cast<long>(frames.size()) + 1) {
      error = path.string() + " line " + std::to_string(frames.size() + 1) + " is not the line of frame " +
              std::to_string(frames.size() + 1) + ": \"" + line + "\"";
      return false;
    }
    frames.push_back(hashes);
  }
  return true;
}

std::string hex_colour(const uint8_t* rgb) {
  // Room for '#', six digits and the terminator: the bytes 255, 128, 0 give "#FF8000".
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", rgb[0], rgb[1], rgb[2]);
  return text;
}

// The first frame whose picture or sound differs, and any difference in the number of frames.
void compare_hashes(const std::vector<FrameHashes>& baseline, const std::vector<FrameHashes>& run,
                    std::vector<std::string>& differences) {
  // Only the frames both sides have are compared one by one; a longer or shorter side shows up in
  // the size check after the loop.
  const size_t common = std::min(baseline.size(), run.size());
  for (size_t i = 0; i < common; ++i) {
    const FrameHashes& want = baseline[i];
    const FrameHashes& got = run[i];
    const bool picture = want.picture != got.picture;
    // A changed sample count is a sound difference even when the two CRCs agree.
    const bool sound = want.audio != got.audio || want.samples != got.samples;
    if (!picture && !sound) continue;
    char text[256];
    if (picture && sound) {
      std::snprintf(text, sizeof text,
                    "frame %zu: picture and sound differ (baseline picture %08" PRIX32 ", audio %08" PRIX32
                    " in %d samples; run picture %08" PRIX32 ", audio %08" PRIX32 " in %d samples)",
                    i + 1, want.picture, want.audio, want.samples, got.picture, got.audio, got.samples);
    } else if (picture) {
      std::snprintf(text, sizeof text, "frame %zu: picture differs (baseline %08" PRIX32 ", run %08" PRIX32 ")", i + 1,
                    want.picture, got.picture);
    } else {
      std::snprintf(text, sizeof text,
                    "frame %zu: sound differs (baseline %08" PRIX32 " in %d samples, run %08" PRIX32 " in %d samples)",
                    i + 1, want.audio, want.samples, got.audio, got.samples);
    }
    differences.push_back(text);
    // Ends the loop but not the function: the size check still runs, so a run can add two lines
    // here, one for the frame and one for the count.
    break;
  }
  if (baseline.size() != run.size()) {
    differences.push_back("hashes.txt holds " + std::to_string(baseline.size()) + " frames, the run " +
                          std::to_string(run.size()));
  }
}

std::string audio_text(const std::vector<int16_t>& audio) {
  char text[64];
  // There are two 16-bit values per stereo sample, so the CRC covers size * 2 bytes while the
  // count is size / 2: 1600 values are 3200 bytes and 800 samples.
  std::snprintf(text, sizeof text, "audio %08" PRIX32 " samples %zu\n", crc32_of(audio.data(), audio.size() * 2),
                audio.size() / 2);
  return text;
}

void compare_audio(const std::string& baseline, const std::vector<int16_t>& audio,
                   std::vector<std::string>& differences) {
  const std::string run = audio_text(audio);
  // The whole text has to match, so a lost final newline or an extra line in audio.txt is a
  // difference as well.
  if (baseline == run) return;
  // A baseline without a newline gives npos, and substr then takes all of it. The run's own text
  // ends in exactly one newline, which size() - 1 drops.
  differences.push_back("the whole run's sound differs from audio.txt (baseline " +
                        baseline.substr(0, baseline.find('\n')) + ", run " + run.substr(0, run.size() - 1) + ")");
}

void compare_picture(const DecodedPng& baseline, const std::vector<uint8_t>& rgb, int width, int height, long frame,
                     std::vector<std::string>& differences) {
  // A difference in size ends the comparison, because the offsets below come from the run's
  // picture and would point to other pixels, or past the end, in a baseline of another shape.
  if (baseline.width != width || baseline.height != height) {
    differences.push_back("baseline.png is " + std::to_string(baseline.width) + " x " +
                          std::to_string(baseline.height) + ", the picture " + std::to_string(width) + " x " +
                          std::to_string(height));
    return;
  }
  size_t count = 0, first = 0;
  for (size_t pixel = 0; pixel < rgb.size() / 3; ++pixel) {
    // Compares three bytes at a time, so a pixel that differs in two channels counts once.
    if (std::equal(&rgb[3 * pixel], &rgb[3 * pixel + 3], &baseline.rgb[3 * pixel])) continue;
    if (count++ == 0) first = pixel;
  }
  if (count == 0) return;
  std::ostringstream text;
  // `first` counts along the rows, so the remainder is the column and the quotient the row: at a
  // width of 384, pixel 2693 is (5, 7).
  text << "frame " << frame << " (the last): picture differs from baseline.png in " << count
       << (count == 1 ? " pixel" : " pixels") << ", the first at (" << first % width << ", " << first / width
       << "): baseline " << hex_colour(&baseline.rgb[3 * first]) << ", run " << hex_colour(&rgb[3 * first]);
  differences.push_back(text.str());
}

// The second board of a lockstep case: the same set with the translator, started from the
// state the first one was started in (the clock comes from the host at power-on).
std::unique_ptr<Board> translated_twin(Board& original, int title_index, const std::string& rom, std::string& error) {
  auto twin = std::make_unique<Board>();
  twin->translator_switched_on = true;
  if (!twin->load_set(title_index, rom, error)) return nullptr;
  // Power-on comes before load_state, so that the first board's values, its clock among them,
  // replace the ones set up here.
  twin->power_on(nullptr, 0, nullptr, 0);
  // The original must not have run a frame yet; play_case calls this before its loop takes the
  // first step.
  const std::vector<uint8_t> start = original.save_blob(Board::BlobMode::kFull);
  if (!twin->load_state(start.data(), start.size())) {
    error = "the translated board did not take the interpreted board's starting state";
    return nullptr;
  }
  return twin;
}

// Both buffers must hold `size` bytes and differ somewhere in them; with equal ones the offset
// named would be `size` itself. Offsets count from 0.
std::string first_difference(const char* what, const void* a, const void* b, size_t size) {
  const auto* x = static_cast<const uint8_t*>(a);
  const auto* y = static_cast<const uint8_t*>(b);
  const size_t at = static_cast<size_t>(std::mismatch(x, x + size, y).first - x);
  return std::string(what) + " differs from byte " + std::to_string(at);
}

// Empty when the two machines are in the same state after `frame`: every frame the machine without
// its large memories, main RAM and the picture; every 60th frame and the last the whole state,
// video RAM and all (the slow part of a comparison is compressing it).
std::string lockstep_difference(Board& interpreted, Board& translated, long frame, bool last) {
  std::string difference;
  // Frames count from 1 here, so a case of 130 frames compares whole states after frames 60, 120
  // and 130.
  const bool whole = last || frame % 60 == 0;
  const auto mode = whole ? Board::BlobMode::kFull : Board::BlobMode::kRewind;
  const std::vector<uint8_t> a = interpreted.save_blob(mode), b = translated.save_blob(mode);
  const std::vector<uint64_t>&ram_a = interpreted.bus().main_ram(), &ram_b = translated.bus().main_ram();
  // Size is tested first because first_difference reads the same number of bytes from both blobs.
  // The chain stops at the first test that finds something, so one difference is named per call.
  if (a.size() != b.size()) {
    difference = "the state's size differs (" + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ")";
  } else if (a != b) {
    difference = first_difference(whole ? "the whole state" : "the state without its large memories", a.data(),
                                  b.data(), a.size());
  } else if (ram_a != ram_b) {
    // Main RAM is held as 64-bit words, hence eight bytes for each element: a difference in
    // element 2 is reported as a byte from 16 to 23.
    difference = first_difference("main RAM", ram_a.data(), ram_b.data(), ram_a.size() * 8);
  } else if (interpreted.frame() != translated.frame()) {
    difference = "the picture differs";
  }
  if (difference.empty()) return difference;
  return "mode=lockstep: after frame " + std::to_string(frame) + " the translated board parted from the " +
         "interpreted one: " + difference;
}

}  // namespace

bool read_settings(const fs::path& file, CaseSettings& settings, std::string& error) {
  std::ifstream in(file);
  if (!in) {
    error = "cannot read " + file.string();
    return false;
  }
  // Starts over from the defaults, so values of an earlier file do not carry into this one. When a
  // later line is refused, the fields read before it stay set; callers go by the return value.
  settings = {};
  bool has_mode = false;
  std::string line;
  // Blank and comment lines are counted too, so the number in an error is the line an editor
  // shows.
  for (int number = 1; std::getline(in, line); ++number) {
    line = trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    // The first '=' splits the line, and any later one belongs to the value. Without one, the
    // whole line becomes the key and the value is empty, until the check below refuses it.
    const size_t equals = line.find('=');
    const std::string key = trimmed(line.substr(0, equals));
    const std::string value = equals == std::string::npos ? "" : trimmed(line.substr(equals + 1));
    // Returns false whatever the reason, so a check can set the error and leave in one statement.
    auto fail = [&](const std::string& why) {
      error = file.string() + " line " + std::to_string(number) + ": " + why;
      return false;
    };
    if (equals == std::string::npos) return fail("not a key=value line");
    if (key == "title") {
      settings.title = value;
      for (int i = 0; i < kTitleCount; ++i) {
        if (value == title_def(i).id) settings.title_index = i;
      }
      // The index starts at -1, so a negative one here means that no title has this id.
      if (settings.title_index < 0) return fail("title must be orvale2, kovix or lumidrop");
    } else if (key == "frames") {
      char* end = nullptr;
      settings.frames = std::strtol(value.c_str(), &end, 10);
      // `end` rests on the first character strtol could not use: "10x" leaves it on 'x' and is
      // refused. A number too large for a long comes back as the largest long and fails the upper
      // limit.
      if (value.empty() || *end != '\0' || settings.frames < 1 || settings.frames > 100000) {
        return fail("frames must be a number from 1 to 100000");
      }
    } else if (key == "mode") {
      if (value != "interpreter" && value != "translated" && value != "lockstep") {
        return fail("mode must be interpreter, translated or lockstep");
      }
      // Each mode line sets both flags, so the last one counts. Interpreter mode is the case where
      // neither is set.
      settings.translated = value == "translated";
      settings.lockstep = value == "lockstep";
      has_mode = true;
    } else if (key == "program") {
      if (value != "cartridge" && value != "workload") return fail("program must be cartridge or workload");
      settings.program = value;
    } else if (key == "input") {
      if (value.empty()) return fail("input needs a file name");
      settings.input = value;
    } else if (key == "xfail") {
      if (value != "0" && value != "1") return fail("xfail must be 0 or 1");
      settings.xfail = value == "1";
    } else {
      return fail("unknown key \"" + key + "\"");
    }
  }
  // Accepted frame counts start at 1, so 0 can only mean that no frames line came. The mode needs
  // has_mode, since interpreter leaves both flags just as the defaults have them.
  const char* missing = settings.title.empty() ? "title"
                        : settings.frames == 0 ? "frames"
                        : !has_mode            ? "mode"
                                               : nullptr;
  if (missing) {
    error = file.string() + ": no " + missing + "=";
    return false;
  }
  return true;
}

std::vector<std::string> find_cases(const fs::path& root) {
  std::vector<std::string> names;
  std::error_code ignored;
  // With the error code, a root that cannot be opened gives an empty list instead of an exception.
  for (const fs::directory_entry& entry : fs::directory_iterator(root, ignored)) {
    if (entry.is_directory() && fs::exists(entry.path() / "settings.txt")) names.push_back(entry.path().filename());
  }
  // Directories are listed in no fixed order; sorting gives the tests made from these names the
  // same order in each run.
  std::sort(names.begin(), names.end());
  return names;
}

bool play_case(const fs::path& folder, CaseRun& run, std::string& error) {
  run = {};
  if (!read_settings(folder / "settings.txt", run.settings, error)) return false;
  const CaseSettings& settings = run.settings;
  headless::InputScript script;
  // The script is looked up beside settings.txt. Without an input key the script stays empty.
  if (!settings.input.empty() && !headless::read_input_script((folder / settings.input).string(), script)) {
    error = "cannot read the input script " + (folder / settings.input).string();
    return false;
  }

  // The dereference relies on read_settings having accepted the title.
  const Adapter& adapter = *headless::find_adapter(settings.title);
  headless::StartOptions options;
  const synthetic::RegionImages images =
      settings.program == "workload" ? workload::region_images() : cartridge::region_images(settings.title_index);
  options.rom = synthetic::cached_folder(settings.title_index, images, settings.program).string();
  // In lockstep `translated` is false, so the adapter's board interprets, and the translator is
  // left to the twin.
  options.interpreter = !settings.translated;
  headless::StartResult started = headless::start_title(adapter, options);
  if (!started.loaded) {
    error = "the " + settings.program + " set did not load: " + started.error;
    return false;
  }
  std::unique_ptr<Board> twin;
  if (settings.lockstep) {
    // Made while the adapter's board is still in its starting state, which the twin copies.
    twin = translated_twin(*adapter_board(), settings.title_index, options.rom, error);
    if (!twin) {
      // The set has loaded by now, so this early return has to shut the adapter down itself.
      adapter.shutdown();
      return false;
    }
  }
  // Copied before the loop's constructor takes the script by move; the twin gets its inputs from
  // this copy.
  const headless::InputScript twin_script = script;
  uint32_t twin_inputs = 0;
  headless::FrameLoop loop(adapter, std::move(script));
  // `error` has to come in empty: text left from an earlier call would stop the loop before its
  // first frame and make the result false.
  while (loop.frames_run() < settings.frames && error.empty()) {
    if (twin) {
      // The key is the number of frames already run, and a value holds until the next change. With
      // changes at 8 and 14, the first is in force for frames 9 to 14.
      auto change = twin_script.find(loop.frames_run());
      if (change != twin_script.end()) twin_inputs = change->second;
      twin->bus().set_inputs(twin_inputs);
      twin->run_frame();
    }
    run.frames.push_back(loop.step());
    // Both boards have now run the same number of frames. Text in `error` ends the loop, so the
    // run stops at the first frame that differs.
    if (twin)
      error = lockstep_difference(*adapter_board(), *twin, loop.frames_run(), loop.frames_run() == settings.frames);
  }
  // Taken while the adapter is still up. In lockstep the picture and sound come from the
  // interpreted board, and the twin serves only for comparison.
  run.last_picture = loop.picture_rgb();
  run.width = adapter.width;
  run.height = adapter.height;
  run.audio = loop.all_audio();
  // A translated case that quietly fell back to the interpreter would compare the wrong thing.
  if ((settings.translated || twin) && error.empty()) {
    // The board that should have run translated code: the twin in lockstep, otherwise the
    // adapter's own. It is asked before the shutdown below.
    Board& board = twin ? *twin : *adapter_board();
    if (!board.translator_failure.empty()) {
      error = "mode=" + std::string(twin ? "lockstep" : "translated") +
              ", but the translator stopped: " + board.translator_failure;
    } else if (board.cpu().native_cycles() == 0) {
      error = "mode=" + std::string(twin ? "lockstep" : "translated") + ", but no translated code ran";
    }
  }
  adapter.shutdown();
  return error.empty();
}

Outcome run_case(const fs::path& folder, Action action, const fs::path& output_root) {
  CaseRun run;
  Outcome outcome;
  // A case that cannot be played keeps `passed` at false and is not judged, so rebaselining leaves
  // its files alone.
  if (!play_case(folder, run, outcome.report)) return outcome;
  return judge_case(folder, run, action, output_root);
}

std::string test_id(const std::string& case_name) {
  std::string id = case_name;
  for (char& c : id) {
    // The cast is needed because isalnum is undefined for negative values, which bytes above 127
    // are where char is signed. "short-case" becomes "short_case"; "a-b" and "a_b" would share one
    // id, so case names must differ in more than punctuation.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return id;
}

Outcome judge_case(const fs::path& folder, const CaseRun& run, Action action, const fs::path& output_root) {
  Outcome outcome;
  const std::string name = folder.filename().string();
  const CaseSettings& settings = run.settings;
  // Encoded ahead of the branch, since it serves both as a new baseline.png and as the run.png of
  // a run that differs.
  const std::vector<uint8_t> png = encode_png(run.last_picture.data(), run.width, run.height);

  if (action == Action::kRebaseline) {
    outcome.passed = true;
    if (settings.xfail) {
      outcome.report = name + ": xfail=1, so its baseline (the result it should give) is kept";
    } else if (write_bytes(folder / "baseline.png", png) && write_text(folder / "audio.txt", audio_text(run.audio)) &&
               write_text(folder / "hashes.txt", hashes_text(run.frames))) {
      outcome.report = name + ": baseline.png, audio.txt and hashes.txt written";
    } else {
      outcome.passed = false;
      outcome.report = "cannot write the baseline of " + name;
    }
    return outcome;
  }

  std::vector<FrameHashes> baseline_hashes;
  std::vector<uint8_t> baseline_file, baseline_audio;
  DecodedPng baseline_picture;
  std::string error;
  // Only read_hashes fills `error`. A missing baseline.png or audio.txt ends the chain before it,
  // and the report then carries no reason in brackets.
  if (!read_bytes(folder / "baseline.png", baseline_file) || !read_bytes(folder / "audio.txt", baseline_audio) ||
      !read_hashes(folder / "hashes.txt", baseline_hashes, error)) {
    outcome.report = name + " has no readable baseline" + (error.empty() ? "" : " (" + error + ")") +
                     "; VX4K_REBASELINE=1 build/tests/golden/golden_tests --gtest_filter='*/" + test_id(name) +
                     "' writes it";
    return outcome;
  }
  // A damaged PNG fails an xfail case too: the return comes before the verdict is turned round.
  if (!decode_png(baseline_file, baseline_picture, error)) {
    outcome.report = (folder / "baseline.png").string() + ": " + error;
    return outcome;
  }

  std::vector<std::string> differences;
  // All three comparisons run and add to one list, so a report can name a frame, the whole sound
  // and the pixels together.
  compare_hashes(baseline_hashes, run.frames, differences);
  compare_audio(std::string(baseline_audio.begin(), baseline_audio.end()), run.audio, differences);
  compare_picture(baseline_picture, run.last_picture, run.width, run.height, static_cast<long>(run.frames.size()),
                  differences);
  std::string listed;
  for (const std::string& line : differences) listed += "\n  " + line;

  // Done for xfail cases as well. If the files cannot be written, only the line that names them is
  // left out; the verdict rests on the differences alone.
  if (!differences.empty()) {
    const fs::path output = output_root / name;
    std::error_code ignored;
    fs::create_directories(output, ignored);
    if (write_bytes(output / "run.png", png) && write_text(output / "hashes.txt", hashes_text(run.frames))) {
      listed += "\n  this run: " + (output / "run.png").string() + ", " + (output / "hashes.txt").string();
    }
  }
  // For xfail the verdict is turned round: a run without differences fails, so the mark has to go
  // once the program gives its baseline.
  if (settings.xfail) {
    outcome.passed = !differences.empty();
    outcome.report =
        differences.empty()
            ? name + " is marked xfail=1 but now matches its baseline: take xfail=1 out of its settings.txt"
            : name + " differs from its baseline, as expected (xfail=1):" + listed;
  } else {
    outcome.passed = differences.empty();
    outcome.report =
        differences.empty() ? name + " matches its baseline" : name + " differs from its baseline:" + listed;
  }
  return outcome;
}

}  // namespace vx4k::golden
