/*
 * Checks the program's entry layer from the inside out: argument stripping and the environment
 * switch as plain calls, then the three title records field by field, then the record limits and
 * version choice of the frontend, and last the built program itself. The in-process tests hand
 * over a mutable argument array through Argv, because the code under test may rearrange it. The
 * ProgramEntry tests start a real process through a shell pipe and compare its whole output; they
 * need VX4K_BINARY_DIR to name the folder that holds entry/orvale2.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "entry/adapter_ops.h"
#include "entry/adapters.h"
#include "entry/program_entry.h"
#include "frontend/host_main.h"
#include "synthetic_set.h"

namespace vx4k {

namespace {

// Owns the argument strings and the null-terminated pointer array that a main function would get.
// The pointers lead into storage, so storage must not change once they are built, and a copied
// Argv would still point into the strings of the first one.
struct Argv {
  explicit Argv(std::vector<std::string> args) : storage(std::move(args)) {
    for (std::string& s : storage) pointers.push_back(s.data());
    pointers.push_back(nullptr);
  }
  // Counts the strings given at construction, so it does not shrink when a call removes entries
  // from the pointer array; callers use the count that call returns.
  int argc() const { return static_cast<int>(storage.size()); }
  char** argv() { return pointers.data(); }
  // Reads through pointers, not storage, because removal shows only in the pointer array. The
  // count must not go past the entries before the null, since each pointer is turned into a
  // string.
  std::vector<std::string> kept(int count) const {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.emplace_back(pointers[i]);
    return out;
  }
  std::vector<std::string> storage;
  std::vector<char*> pointers;
};

// The search resumes one character after the last hit, so overlapping matches count too: "aa"
// occurs twice in "aaa".
int count_of(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

}  // namespace

// Matching is on the whole argument: "-hx", "-help" and "--interpreterX" stay and trigger nothing.
// Every "--interpreter" is dropped, while the help options are kept for the host and print one
// banner each, so "-h" with "--help" gives two.
TEST(EntryArguments, InterpreterRemovedAndBannerPerHelp) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> kept;
    bool interpreter;
    int banners;
  } cases[] = {
      {{"prog", "--interpreter", "a.zip", "--interpreter"}, {"prog", "a.zip"}, true, 0},
      {{"prog", "--help", "--interpreter"}, {"prog", "--help"}, true, 1},
      {{"prog", "-h", "--rom", "x", "--help"}, {"prog", "-h", "--rom", "x", "--help"}, false, 2},
      {{"prog", "-help", "-hx", "--interpreterX"}, {"prog", "-help", "-hx", "--interpreterX"}, false, 0},
      {{"prog"}, {"prog"}, false, 0},
  };
  for (Case& c : cases) {
    Argv args(c.args);
    bool interpreter = false;
    testing::internal::CaptureStdout();
    int count = strip_entry_arguments(args.argc(), args.argv(), interpreter);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(args.kept(count), c.kept);
    // The shortened array must again end in a null pointer, as argv does. In the first case four
    // arguments become two, so the null is expected at index 2.
    EXPECT_EQ(args.argv()[count], nullptr);
    EXPECT_EQ(interpreter, c.interpreter);
    EXPECT_EQ(count_of(out, kEntryBanner), c.banners);
    // With the banner count already checked, the total length proves that nothing else was
    // printed: two banners must give exactly twice the banner's length.
    EXPECT_EQ(out.size(), c.banners * std::strlen(kEntryBanner));
  }
}

// Judged by these cases, only null, an empty value or a leading '0' leaves the interpreter off.
// "0yes" therefore does not force it, while "no" and "false" do.
TEST(EntryArguments, InterpreterEnvironmentVariable) {
  struct Case {
    const char* value;
    bool forces;
  } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"0yes", false},
               {"1", true},      {"yes", true}, {"no", true}, {"false", true}};
  for (const Case& c : cases) EXPECT_EQ(interpreter_from_environment(c.value), c.forces) << (c.value ? c.value : "null");
}

TEST(AdapterRecords, TitleFields) {
  const Adapter* a = title_adapters();
  const char* ids[] = {"orvale2", "kovix", "lumidrop"};
  const char* titles[] = {"Orvale II", "Kovix", "Lumidrop"};
  const char* labels[] = {"Orvale II (2005/11/14.MASTER VER.)", "Kovix (2005/03/22 MASTER VER.., '06. 3. 7 ver.)",
                          "Lumidrop: Kovix Aftermere (2006/04/06 MASTER VER....)"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(ids[i]);
    EXPECT_STREQ(a[i].id, ids[i]);
    EXPECT_STREQ(a[i].profile_name, ids[i]);
    EXPECT_STREQ(a[i].title, titles[i]);
    EXPECT_STREQ(a[i].version_label, labels[i]);
    EXPECT_STREQ(a[i].rom_name, (std::string(ids[i]) + ".zip").c_str());
    EXPECT_STREQ(a[i].subtitle, "Vennox VX4000-B - SH-3 program recompiled to native code");
    EXPECT_EQ(a[i].width, 320);
    EXPECT_EQ(a[i].height, 240);
    // EXPECT_EQ compares doubles exactly, so the record must hold the same double as this literal;
    // a shorter 1.3333 would fail.
    EXPECT_EQ(a[i].aspect, 1.3333333333333333);
    EXPECT_EQ(a[i].rotation, 3);
    EXPECT_EQ(a[i].fps, 60.024);
    EXPECT_EQ(a[i].sample_rate, 16000.0);
    EXPECT_EQ(a[i].max_audio_frames, 4096);
    EXPECT_EQ(a[i].players, 2);
    EXPECT_STREQ(a[i].core_version, "0.1.0");
    EXPECT_EQ(a[i].unplayable_reason, nullptr);
    EXPECT_EQ(a[i].rom_suffixes, nullptr);
    EXPECT_EQ(a[i].get_frame16, nullptr);
    EXPECT_NE(a[i].validate_rom, nullptr);
    EXPECT_EQ(a[i].info_gadget_count, 2);
    EXPECT_STREQ(a[i].info_gadgets[0].key, "version");
    EXPECT_STREQ(a[i].info_gadgets[0].label, "Current Game");
    EXPECT_STREQ(a[i].info_gadgets[1].key, "native");
    EXPECT_STREQ(a[i].info_gadgets[1].label, "Recompiled Code");
  }
  EXPECT_EQ(a[0].dip_bank_count, 0);
  EXPECT_EQ(a[0].dip_settings, nullptr);
  EXPECT_EQ(a[0].dip_setting_count, 0);
  // Starts at 1 because the first title has no DIP settings and a null pointer in their place. The
  // count is asserted before the two entries are read, since a shorter list would be indexed past
  // its end.
  for (int i = 1; i < 3; ++i) {
    ASSERT_EQ(a[i].dip_setting_count, 2);
    EXPECT_EQ(a[i].dip_bank_count, 1);
    const DipSetting& service = a[i].dip_settings[0];
    const DipSetting& special = a[i].dip_settings[1];
    EXPECT_STREQ(service.key, "service_mode");
    EXPECT_STREQ(service.label, "Service Mode (S2:1)");
    EXPECT_EQ(service.mask, 0x0001);
    EXPECT_STREQ(special.key, "special_mode");
    EXPECT_STREQ(special.label, "Special Mode (S2:2)");
    EXPECT_EQ(special.mask, 0x0002);
    for (const DipSetting& s : {service, special}) {
      EXPECT_EQ(s.bank, 0);
      EXPECT_EQ(s.default_value, 0);
      ASSERT_EQ(s.choice_count, 2);
      EXPECT_STREQ(s.choices[0].label, "Off");
      EXPECT_EQ(s.choices[0].value, 0);
      EXPECT_STREQ(s.choices[1].label, "On");
      // The "On" value is the setting's own mask bit, not a plain 1: for special_mode both are
      // 0x0002.
      EXPECT_EQ(s.choices[1].value, s.mask);
    }
  }
}

TEST(AdapterRecords, InputRows) {
  // Expected inputs in record order, with the title's prefix left off the key. Player 2's
  // directions and buttons use player 1's bits shifted left by eight, so 0x10 for button A becomes
  // 0x1000. The "test" row must stay last, because the titles without it are compared with the
  // first 22 rows only.
  struct Row {
    const char* suffix;
    const char* label;
    int player;
    uint32_t mask;
    int key, alt, button, pulse;
  } rows[] = {
      {"p1_up", "P1 Up", 1, 0x1, 82, -1, 11, 0},          {"p1_down", "P1 Down", 1, 0x2, 81, -1, 12, 0},
      {"p1_left", "P1 Left", 1, 0x4, 80, -1, 13, 0},      {"p1_right", "P1 Right", 1, 0x8, 79, -1, 14, 0},
      {"p1_b1", "P1 Button A", 1, 0x10, 29, -1, 0, 0},    {"p1_b2", "P1 Button B", 1, 0x20, 27, -1, 1, 0},
      {"p1_b3", "P1 Button C", 1, 0x40, 6, -1, 2, 0},     {"p1_b4", "P1 Button D", 1, 0x80, 25, -1, 3, 0},
      {"p1_start", "P1 Start", 1, 0x40000, 40, 30, 6, 0}, {"p2_up", "P2 Up", 2, 0x100, 12, -1, 11, 0},
      {"p2_down", "P2 Down", 2, 0x200, 14, -1, 12, 0},    {"p2_left", "P2 Left", 2, 0x400, 13, -1, 13, 0},
      {"p2_right", "P2 Right", 2, 0x800, 15, -1, 14, 0},  {"p2_b1", "P2 Button A", 2, 0x1000, 9, -1, 0, 0},
      {"p2_b2", "P2 Button B", 2, 0x2000, 10, -1, 1, 0},  {"p2_b3", "P2 Button C", 2, 0x4000, 11, -1, 2, 0},
      {"p2_b4", "P2 Button D", 2, 0x8000, 23, -1, 3, 0},  {"p2_start", "P2 Start", 2, 0x80000, 31, -1, 6, 0},
      {"coin1", "Coin 1", 1, 0x10000, 34, -1, 4, 5},      {"coin2", "Coin 2", 2, 0x20000, 35, -1, 4, 5},
      {"service1", "Service Coin", 0, 0x100000, 38, -1, -1, 5},
      {"service2", "Test Button (JAMMA)", 0, 0x200000, 58, -1, -1, 0},
      {"test", "Test Switch (S3)", 0, 0x400000, 59, -1, -1, 0},
  };
  const char* prefixes[] = {"o2_", "kv_", "ld_"};
  const Adapter* a = title_adapters();
  for (int t = 0; t < 3; ++t) {
    // Has to stop the test on a wrong count, as the loop below uses the record's own count to
    // index rows, which has 23 entries.
    ASSERT_EQ(a[t].input_count, t == 0 ? 23 : 22);
    for (int i = 0; i < a[t].input_count; ++i) {
      const InputDescriptor& d = a[t].inputs[i];
      const Row& r = rows[i];
      SCOPED_TRACE(std::string(prefixes[t]) + r.suffix);
      EXPECT_EQ(std::string(d.key), std::string(prefixes[t]) + r.suffix);
      EXPECT_STREQ(d.label, r.label);
      EXPECT_EQ(d.player, r.player);
      EXPECT_EQ(d.mask, r.mask);
      EXPECT_EQ(d.default_key, r.key);
      EXPECT_EQ(d.default_alt_key, r.alt);
      EXPECT_EQ(d.default_button, r.button);
      EXPECT_EQ(d.pulse_frames, r.pulse);
    }
  }
}

// The "unchanged" text placed in each buffer shows whether a call wrote to it: a hidden gadget
// returns 0 and a passing validation returns 1, and neither may touch the buffer.
TEST(AdapterRecords, GadgetsHiddenWithoutTitleAndValidateRomCutsItsMessage) {
  const Adapter* a = title_adapters();
  char line[96] = "unchanged";
  EXPECT_EQ(a[0].info_gadgets[0].text(line, sizeof line, 0), 0);
  EXPECT_EQ(a[0].info_gadgets[1].text(line, sizeof line, 0), 0);
  EXPECT_STREQ(line, "unchanged");

  char error[512] = "unchanged";
  EXPECT_EQ(a[1].validate_rom(synthetic::fixture_folder(1).c_str(), error, sizeof error), 1);
  EXPECT_STREQ(error, "unchanged");
  // The second record is given the first title's folder. The message must list what is missing,
  // what differs, and which title the files seem to belong to.
  EXPECT_EQ(a[1].validate_rom(synthetic::fixture_folder(0).c_str(), error, sizeof error), 0);
  EXPECT_STREQ(error,
               "Kovix (MAME set 'kovix'): missing kovix_u4; wrong size or CRC: u2, u23, u24 - this looks like the set "
               "for Orvale II");
  // Twelve bytes hold the eleven characters of "cannot open" and the terminator, so the message
  // has to end there, still properly terminated.
  char small[12];
  EXPECT_EQ(a[2].validate_rom(nullptr, small, sizeof small), 0);
  EXPECT_STREQ(small, "cannot open");
}

TEST(FrontendRun, RejectsInvalidApplicationRecords) {
  // Nine real records stand behind the pointer, so a count of 9 must be refused for its size and
  // not because memory runs out. They are copies, which lets the test alter them without touching
  // the titles' own table.
  std::vector<Adapter> adapters(9, title_adapters()[0]);
  FrontendApp app{};
  app.adapters = adapters.data();
  Argv args({"prog"});
  for (int count : {0, 9, -1}) {
    app.adapter_count = count;
    EXPECT_EQ(frontend_run(&app, args.argc(), args.argv()), 1) << count;
  }
  EXPECT_EQ(frontend_run(nullptr, args.argc(), args.argv()), 1);

  // The altered record is the second one, so checking only the first would not be enough. The list
  // really has 41 entries, matching the count that must be refused.
  std::vector<InputDescriptor> inputs(41, title_adapters()[0].inputs[0]);
  app.adapter_count = 2;
  adapters[1].inputs = inputs.data();
  adapters[1].input_count = 41;
  EXPECT_EQ(frontend_run(&app, args.argc(), args.argv()), 1);
  // Back to 40 inputs, so that the gadget count of 9 is what this call tests. The gadget list
  // behind it is still the title's own, which has two entries, so the count must be refused before
  // the list is walked.
  adapters[1].input_count = 40;
  adapters[1].info_gadget_count = 9;
  EXPECT_EQ(frontend_run(&app, args.argc(), args.argv()), 1);
}

// An unknown name does not cancel an earlier match: "lumidrop" followed by "nothing" still gives
// 2. With no match, or with no value after the option, the choice falls back to 0.
TEST(FrontendRun, VersionChoiceIsTheLastMatch) {
  FrontendApp app{};
  app.adapters = title_adapters();
  app.adapter_count = 3;
  struct Case {
    std::vector<std::string> args;
    int expected;
  } cases[] = {
      {{"prog", "--version", "kovix", "--version", "orvale2"}, 0},
      {{"prog", "--version", "lumidrop", "--version", "nothing"}, 2},
      {{"prog", "--version", "nothing"}, 0},
      {{"prog", "--version"}, 0},
      {{"prog", "--rom", "x", "--version", "kovix"}, 1},
  };
  for (Case& c : cases) {
    Argv args(c.args);
    EXPECT_EQ(version_from_command_line(app, args.argc(), args.argv()), c.expected);
  }
}

TEST(ProgramEntry, HelpPrintsBannerThenHostHelpAndExitsZero) {
  std::string binary = std::string(std::getenv("VX4K_BINARY_DIR")) + "/entry/orvale2";
  // Standard error is joined to the pipe, so a stray message on either stream breaks the exact
  // comparison below. The version option shows in the result as well: the --rom line must name
  // kovix.zip although the orvale2 program is run.
  FILE* pipe = popen((binary + " --interpreter --version kovix --help 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char chunk[512];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
  // pclose returns a wait status, not the exit code, so it has to be taken apart with WIFEXITED
  // and WEXITSTATUS.
  int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string expected = std::string(kEntryBanner) + "Usage: " + binary +
                         " [options] [ROM path]\n  --rom PATH        ROM archive (kovix.zip)\n"
                         "  --fullscreen      start fullscreen\n"
                         "  --windowed        start in a window\n"
                         "  --scale N         window size multiple\n"
                         "  --window WxH      exact window size (e.g. 1280x800 to preview Steam Deck)\n"
                         "  --portable        keep settings and saves beside the executable\n"
                         "  --state FILE      load a save-state file at start\n"
                         "  --no-menu         start the game immediately\n"
                         "  --rotate N        picture rotation in quarter turns (0-3; default: original)\n"
                         "  --frames N        quit after N frames (automated checks)\n"
                         "  --screenshot FILE write a PNG of the last frame at exit\n"
                         "  --profile FILE    use this game profile (JSON) instead of profiles/<id>.json\n"
                         "  --version ID      start with this version: orvale2 kovix lumidrop\n"
                         "                    (--rom then sets that version's ROM)\n";
  EXPECT_EQ(out, expected);
}

// A "--version" without a value, which version_from_command_line quietly answers with 0, must stop
// the whole program with exit code 2.
TEST(ProgramEntry, CommandLineErrorsGoToStandardErrorWithTheUsageLineAndExitTwo) {
  const std::string binary = std::string(std::getenv("VX4K_BINARY_DIR")) + "/entry/orvale2";
  struct Case {
    const char* args;
    const char* error;
  };
  const Case cases[] = {
      {"--bogus", "unknown option --bogus"},
      {"--version", "option --version needs a value"},
      {"--rom x.zip --rotate", "option --rotate needs a value"},
  };
  // The shell applies redirections from left to right: standard error first takes over the pipe,
  // then standard output alone moves to /dev/null. In the reverse order both would be thrown away.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // Standard output is thrown away: the message must reach standard error.
    FILE* pipe = popen((binary + " " + c.args + " 2>&1 >/dev/null").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string err;
    char chunk[512];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) err.append(chunk, got);
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(err, binary + ": " + c.error + "\nUsage: " + binary + " [options] [ROM path]\nRun " + binary +
                       " --help for the list of options.\n");
  }
}

}  // namespace vx4k
