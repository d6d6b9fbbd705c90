/*
 * Checks how command line words become options, errors, help text and a choice of version, and
 * which application records are accepted. Most tests feed short argument lists through parse(),
 * which adds the program name in front as main() would receive it. The multi flag decides whether
 * the version option takes a value. The version choice is a separate pass over the same kind of
 * arguments and yields an index into the adapters of the record.
 */
#include <gtest/gtest.h>

#include <vector>

#include "frontend/host_main.h"
#include "frontend/options.h"
#include "test_adapter.h"

namespace vx4k {

namespace {

// The list is taken by value, so the insertion leaves the caller's alone. There is no null entry
// after the last argument, so the parser has to stop at the count, and it must not write to the
// words, which are string literals.
CommandLineOptions parse(std::vector<const char*> args, bool multi = false) {
  args.insert(args.begin(), "prog");
  return parse_command_line(static_cast<int>(args.size()), const_cast<char**>(args.data()), multi);
}

TEST(Options, ValuesAndFlags) {
  CommandLineOptions o = parse({"--rom", "a.zip", "--fullscreen", "--scale", "2", "--window", "1280x800", "--portable",
                                "--profile", "p.json", "--state", "s.fes", "--no-menu", "--rotate", "5", "--frames",
                                "600", "--screenshot", "out.png"});
  EXPECT_EQ(o.rom_path, "a.zip");
  EXPECT_EQ(o.fullscreen, FullscreenOverride::kOn);
  EXPECT_EQ(o.scale, 2);
  EXPECT_EQ(o.window_width, 1280);
  EXPECT_EQ(o.window_height, 800);
  EXPECT_TRUE(o.portable);
  EXPECT_EQ(o.profile_path, "p.json");
  EXPECT_EQ(o.state_path, "s.fes");
  EXPECT_TRUE(o.no_menu);
  // The rotation wraps at four quarter turns: 5 becomes 1.
  EXPECT_EQ(o.rotation, 1);
  EXPECT_EQ(o.frame_limit, 600);
  EXPECT_EQ(o.screenshot_path, "out.png");
  // The two switches set the same field, and the later one wins.
  EXPECT_EQ(parse({"--fullscreen", "--windowed"}).fullscreen, FullscreenOverride::kOff);
}

TEST(Options, EdgeCases) {
  EXPECT_EQ(parse({"--scale", "junk"}).scale, 0);
  EXPECT_EQ(parse({"--rotate", "-1"}).rotation, -1);
  // A malformed size does not leave the earlier good one in force; it resets both dimensions to 0.
  CommandLineOptions bad_window = parse({"--window", "1280x800", "--window", "1280by800"});
  EXPECT_EQ(bad_window.window_width, 0);
  EXPECT_EQ(bad_window.window_height, 0);
  EXPECT_EQ(parse({"--window", "100x100"}).window_width, 100);
  // Among bare words the first is the ROM path, and a path given with --rom is not replaced by a
  // bare word after it.
  CommandLineOptions bare = parse({"first.zip", "second.zip"});
  EXPECT_EQ(bare.rom_path, "first.zip");
  EXPECT_EQ(parse({"--rom", "given.zip", "bare.zip"}).rom_path, "given.zip");
  EXPECT_TRUE(parse({"-h"}).help);
}

// A following word such as --fullscreen does not count as a value, so the option before it is
// reported as incomplete, whereas -1 is taken as the value of --rotate. A lone dash is an unknown
// option, not a ROM path.
TEST(Options, UnknownOptionsAndMissingValuesAreErrors) {
  struct Case {
    std::vector<const char*> args;
    bool multi;
    const char* error;  // empty: accepted
  };
  const Case cases[] = {
      {{"--bogus"}, false, "unknown option --bogus"},
      {{"-x", "game.zip"}, false, "unknown option -x"},
      {{"-"}, false, "unknown option -"},
      {{"--scale"}, false, "option --scale needs a value"},
      {{"--rom"}, false, "option --rom needs a value"},
      {{"--rom", "--fullscreen"}, false, "option --rom needs a value"},
      {{"--window", "--scale", "2"}, false, "option --window needs a value"},
      {{"--version"}, true, "option --version needs a value"},
      {{"--version", "--no-menu"}, true, "option --version needs a value"},
      {{"--version"}, false, ""},  // one version: the word alone is skipped
      {{"--version", "kovix"}, true, ""},
      {{"--rotate", "-1", "--frames", "10"}, false, ""},
      {{"--help", "--bogus"}, false, ""},  // the help comes first and ends the parsing
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const char* arg : c.args) shown += std::string(arg) + " ";
    // Names the arguments in a failure message, since the rows share one expectation.
    SCOPED_TRACE(shown);
    EXPECT_EQ(parse(c.args, c.multi).error, c.error);
  }
  EXPECT_TRUE(parse({"--version", "kovix"}, true).version_given);
  EXPECT_FALSE(parse({"--rom", "a.zip"}, true).version_given);
}

TEST(Options, ErrorTextCarriesTheUsageLineOfTheHelp) {
  const std::string text = command_line_error_text("/bin/prog", "unknown option --bogus");
  EXPECT_EQ(text,
            "/bin/prog: unknown option --bogus\n"
            "Usage: /bin/prog [options] [ROM path]\n"
            "Run /bin/prog --help for the list of options.\n");
  // Searching backwards from position 0 can match only at the start, so this asks whether the help
  // begins with the usage line.
  EXPECT_EQ(help_text("/bin/prog", "game.zip").rfind(usage_line("/bin/prog"), 0), 0u);
}

// Unknown names are passed over: kovix followed by nothing stays at index 1. With no match at all
// the result is index 0, the first adapter.
TEST(Options, VersionChoiceTakesTheLastMatch) {
  Adapter adapters[3] = {make_test_adapter(), make_test_adapter(), make_test_adapter()};
  adapters[0].id = "orvale2";
  adapters[1].id = "kovix";
  adapters[2].id = "lumidrop";
  FrontendApp app{};
  app.adapters = adapters;
  app.adapter_count = 3;
  auto choose = [&](std::vector<const char*> args) {
    args.insert(args.begin(), "prog");
    return version_from_command_line(app, static_cast<int>(args.size()), const_cast<char**>(args.data()));
  };
  EXPECT_EQ(choose({"--version", "kovix", "--version", "orvale2"}), 0);
  EXPECT_EQ(choose({"--version", "orvale2", "--version", "lumidrop"}), 2);
  EXPECT_EQ(choose({"--version", "nothing"}), 0);
  EXPECT_EQ(choose({"--version", "kovix", "--version", "nothing"}), 1);
  EXPECT_EQ(choose({"--version"}), 0);
}

TEST(Options, ApplicationRecordLimits) {
  Adapter adapters[9];
  for (Adapter& a : adapters) a = make_test_adapter();
  FrontendApp app{};
  app.adapters = adapters;
  app.adapter_count = 9;
  EXPECT_FALSE(app_record_valid(&app));
  app.adapter_count = 8;
  EXPECT_TRUE(app_record_valid(&app));
  app.adapter_count = 0;
  EXPECT_FALSE(app_record_valid(&app));
  app.adapter_count = 1;
  adapters[0].input_count = 41;
  EXPECT_FALSE(app_record_valid(&app));
  // The input count goes back below the refused 41 first, so that the next refusal rests on the
  // gadget count.
  adapters[0].input_count = 7;
  adapters[0].info_gadget_count = 9;
  EXPECT_FALSE(app_record_valid(&app));
  EXPECT_FALSE(app_record_valid(nullptr));
  char prog[] = "prog";
  char* argv[] = {prog, nullptr};
  // The record still carries its 9 gadgets here, so the run ends with exit code 1 instead of
  // starting.
  EXPECT_EQ(frontend_run(&app, 1, argv), 1);
}

TEST(Options, HelpTextCarriesProgramAndRomName) {
  std::string text = help_text("/bin/prog", "game.zip");
  EXPECT_EQ(text.rfind("Usage: /bin/prog [options] [ROM path]\n  --rom PATH        ROM archive (game.zip)\n", 0), 0u);
  // The id in angle brackets is printed literally; it is not replaced by an adapter's id.
  EXPECT_NE(text.find("  --profile FILE    use this game profile (JSON) instead of profiles/<id>.json\n"),
            std::string::npos);
}

}  // namespace

}  // namespace vx4k
