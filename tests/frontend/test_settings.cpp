/*
 * Follows settings both ways between INI text and the Settings and VersionRecords structures. Many
 * tests lay a short text over the defaults with apply_ini and look at single fields; others write
 * with store_ini and compare the text, or go round both ways to show that nothing is lost. The
 * SettingsContext supplies the defaults and the section and key names, so reading and writing have
 * to use the same one. Values from the command line and saving to an unwritable place have tests
 * of their own.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "frontend/ini_file.h"
#include "frontend/log.h"
#include "frontend/settings.h"
#include "frontend/platform/files.h"
#include "test_adapter.h"

namespace vx4k {

namespace {

// Holds both records that apply_ini fills, so that a test can look at either.
struct Loaded {
  Settings settings;
  VersionRecords versions;
};

// Reads a text the way the tests need it: defaults first, then the entries on top. The adapter is
// static and shared by the calls, so it must stay unchanged.
Loaded load(const char* text, const FrontendApp* app = nullptr) {
  static Adapter adapter = make_test_adapter();
  // The last member is the default for fullscreen; false gives a windowed start.
  SettingsContext context{&adapter, app, false};
  IniFile ini;
  ini.parse(text);
  // A key that the text does not mention keeps the value set here.
  Loaded out{default_settings(context), {}};
  apply_ini(out.settings, out.versions, ini, context);
  return out;
}

TEST(IniFile, ParsesSectionsCommentsAndTrims) {
  IniFile ini;
  // "top" stands before the first section and so belongs to the empty section name. "[broken"
  // lacks its closing bracket and opens no section, so the key after it still counts to display.
  ini.parse("top = 1\n  [display]  \r\n; comment = 9\n# other = 9\n\twindow_scale =  4 \r\n[broken\nnoequals\n"
            "key=a=b\n");
  EXPECT_EQ(*ini.get("", "top"), "1");
  EXPECT_EQ(*ini.get("display", "window_scale"), "4");
  // Only the first equals sign splits the line; later ones belong to the value.
  EXPECT_EQ(*ini.get("display", "key"), "a=b");
  EXPECT_EQ(ini.get("display", "comment"), nullptr);
  EXPECT_EQ(ini.get("display", "noequals"), nullptr);
}

// A leading 0x means hexadecimal and a leading 0 octal, so 010 is 8. The fallback 7 appears where
// no number can be read, while "12px" gives the digits it starts with.
TEST(IniFile, IntegersUseTheCBase) {
  IniFile ini;
  ini.parse("[a]\nhex = 0x40\noct = 010\nbad = abc\nempty =\ntail = 12px\nneg = -3\n");
  EXPECT_EQ(ini.get_int("a", "hex", 7), 64);
  EXPECT_EQ(ini.get_int("a", "oct", 7), 8);
  EXPECT_EQ(ini.get_int("a", "bad", 7), 7);
  EXPECT_EQ(ini.get_int("a", "empty", 7), 7);
  EXPECT_EQ(ini.get_int("a", "missing", 7), 7);
  EXPECT_EQ(ini.get_int("a", "tail", 7), 12);
  EXPECT_EQ(ini.get_int("a", "neg", 7), -3);
}

TEST(IniFile, DuplicateKeysKeepTheLastValueAndAreWrittenOnce) {
  IniFile ini;
  ini.parse("[s]\nk = 1\nother = x\nk = 2\n[t]\nk = 3\n");
  // A repeated key stays where it first stood but takes the last value. The same key in another
  // section is separate.
  EXPECT_EQ(ini.text(),
            "# Settings written by the frontend. Safe to edit while the game is closed.\n\n[s]\nk = 2\nother = x\n"
            "\n[t]\nk = 3\n");
}

// Names and values have fixed limits: a section is cut from 60 characters to 47, a key from 80 to
// 63 and a value from 3000 to 2047. The entry is then found under its cut names.
TEST(IniFile, LongTextIsCut) {
  IniFile ini;
  ini.set(std::string(60, 's'), std::string(80, 'k'), std::string(3000, 'v'));
  EXPECT_EQ(ini.get(std::string(47, 's'), std::string(63, 'k'))->size(), 2047u);
}

// Most of these values are moved to the nearest limit, such as scale 12 to 8 and gamma 20 to 50.
TEST(Settings, ClampsAndNumberForms) {
  Loaded l = load("[display]\nwindow_scale = 12\ngamma = 20\nbrightness = 151\n[audio]\nlatency_ms = 5\nvolume = 0x40\n"
                  "[ui]\nslot = 11\naccent = -4\n[input]\ndeadzone = 1\np1_controller = -1\n");
  EXPECT_EQ(l.settings.window_scale, 8);
  EXPECT_EQ(l.settings.gamma, 50);
  EXPECT_EQ(l.settings.brightness, 150);
  EXPECT_EQ(l.settings.latency_ms, 16);
  EXPECT_EQ(l.settings.volume, 64);
  // Slot 11 is not moved to the nearest limit but returns to the default of 1.
  EXPECT_EQ(l.settings.slot, 1);
  EXPECT_EQ(l.settings.accent, 0);
  EXPECT_EQ(l.settings.input.deadzone, 5);
  // -1 is a valid choice here and must not be raised to 0.
  EXPECT_EQ(l.settings.input.player_controller[0], -1);
  EXPECT_EQ(load("[audio]\nvolume = 010\n").settings.volume, 8);
  // Text without a number leaves the default of 80.
  EXPECT_EQ(load("[audio]\nvolume = abc\n").settings.volume, 80);
  EXPECT_EQ(load("[display]\nvsync = 7\n").settings.vsync, 1);
}

TEST(Settings, Defaults) {
  Loaded l = load("");
  EXPECT_EQ(l.settings.window_scale, 3);
  EXPECT_EQ(l.settings.border, 1);
  EXPECT_EQ(l.settings.rotation, 0);
  EXPECT_EQ(l.settings.volume, 80);
  EXPECT_EQ(l.settings.mask_strength, 30);
  EXPECT_EQ(l.settings.accent, 0);
  EXPECT_EQ(l.settings.dip_words[0], 0xFFFE);  // service mode off in bit 0
  EXPECT_EQ(l.settings.gadgets[kGadgetFps].position, 1);
  EXPECT_EQ(l.settings.gadgets[kGadgetInputDisplay].position, 3);
  EXPECT_EQ(l.settings.info_gadgets[0].position, 2);
  // Inputs are numbered in the adapter's order; 2 is tt_p1_start.
  EXPECT_EQ(l.settings.bindings.inputs[2], (Binding{40, 30, 6}));
  EXPECT_EQ(l.settings.bindings.hotkeys[kHotkeyPause], (Binding{72, 19, -1}));
}

TEST(Settings, CommandLineValuesStayOutOfTheFileUntilTheUserChangesThem) {
  RunOverrides run;
  Settings settings;
  VersionRecords versions;
  settings.rotation = 3;
  settings.fullscreen = 0;
  settings.window_scale = 3;
  versions.selected = 0;
  versions.rom_paths[1] = "/stored/kovix.zip";
  // Each call notes the stored value in run before the given one replaces it: rotation becomes 1
  // for this run, while 3 stays known for the file.
  RunOverrides::apply(run.rotation, settings.rotation, 1);
  RunOverrides::apply(run.fullscreen, settings.fullscreen, 1);
  RunOverrides::apply(run.window_scale, settings.window_scale, 5);
  RunOverrides::apply(run.version, versions.selected, 1);
  // The ROM path is recorded by hand: which version it belongs to, what this run uses and what the
  // file held.
  run.rom_active = true;
  run.rom_version = 1;
  run.rom_run = "/given/kovix.zip";
  run.rom_stored = "/stored/kovix.zip";
  versions.rom_paths[1] = "/given/kovix.zip";

  // Builds what a save would write. It works on copies, so the settings in use keep their values,
  // but run is shared between the calls and remembers which overrides have ended. The order of the
  // calls below therefore matters.
  auto written = [&] {
    Settings s = settings;
    VersionRecords v = versions;
    keep_stored_values(run, s, v);
    return std::make_pair(s, v);
  };
  auto [s1, v1] = written();
  EXPECT_EQ(s1.rotation, 3);
  EXPECT_EQ(s1.fullscreen, 0);
  EXPECT_EQ(s1.window_scale, 3);
  EXPECT_EQ(v1.selected, 0);
  EXPECT_EQ(v1.rom_paths[1], "/stored/kovix.zip");
  EXPECT_EQ(settings.rotation, 1) << "the run itself keeps the command line's values";

  // Changed in the menus: saved as usual from then on, also when set back to the command line's value.
  settings.rotation = 2;
  // 0 is also the stored value, but it differs from the 1 of this run, so it counts as a change by
  // the user.
  settings.fullscreen = 0;
  versions.rom_paths[1] = "/picked/kovix.zip";
  auto [s2, v2] = written();
  EXPECT_EQ(s2.rotation, 2);
  EXPECT_EQ(s2.fullscreen, 0);
  // The scale is still the 5 of the command line, so the stored 3 goes on being written.
  EXPECT_EQ(s2.window_scale, 3);
  EXPECT_EQ(v2.rom_paths[1], "/picked/kovix.zip");
  // These equal the command line's values again. They are saved now because the previous call saw
  // other values and ended the overrides; without that call they would pass for untouched.
  settings.rotation = 1;
  settings.fullscreen = 1;
  auto [s3, v3] = written();
  EXPECT_EQ(s3.rotation, 1);
  EXPECT_EQ(s3.fullscreen, 1);
  EXPECT_EQ(v3.selected, 0) << "the version the command line chose is still not remembered";
}

TEST(Settings, BindingsNeedExactlyThreeNumbers) {
  // Two numbers, four numbers or an empty place make the whole entry invalid, and the default
  // binding stays.
  Loaded l = load("[input]\ntt_p1_up = 29,-1\ntt_p1_b1 = 1,2,3\ntt_p1_start = 1,2,3,4\ntt_p2_b1 = 1,,3\n"
                  "tt_coin1 = 99999999999,2,3\n[hotkeys]\nmenu = 41,-1,104\n");
  EXPECT_EQ(l.settings.bindings.inputs[0], (Binding{82, -1, 11}));
  EXPECT_EQ(l.settings.bindings.inputs[1], (Binding{1, 2, 3}));
  EXPECT_EQ(l.settings.bindings.inputs[2], (Binding{40, 30, 6}));
  EXPECT_EQ(l.settings.bindings.inputs[3], (Binding{9, -1, 0}));
  // A number too large for an int ends at the int limit and the entry still counts.
  EXPECT_EQ(l.settings.bindings.inputs[4], (Binding{2147483647, 2, 3}));
  EXPECT_EQ(l.settings.bindings.hotkeys[kHotkeyMenu], (Binding{41, -1, 104}));
}

TEST(Settings, PartialGadgetValuesKeepTheRest) {
  // A gadget entry is read from left to right and stops at the first part that is no number. "1,3"
  // sets enabled and position only. In "1,5,2,x,9" the x ends the reading, so the 9 reaches
  // neither offset.
  Loaded l = load("[gadgets]\nfps = 1,3\nframe = 1,5,2,x,9\n");
  const GadgetConfig& fps = l.settings.gadgets[kGadgetFps];
  EXPECT_EQ(fps.enabled, 1);
  EXPECT_EQ(fps.position, 3);
  EXPECT_EQ(fps.size, 1);
  const GadgetConfig& frame = l.settings.info_gadgets[0];
  EXPECT_EQ(frame.position, 5);
  EXPECT_EQ(frame.size, 2);
  EXPECT_EQ(frame.offset_x, 0);
  EXPECT_EQ(frame.offset_y, 0);
}

TEST(Settings, DipWordsPerVersionSection) {
  // With a single adapter the plain section is the one that is read.
  EXPECT_EQ(load("[gameplay]\ndsw1 = 0x00F1\n").settings.dip_words[0], 0x00F1);
  Adapter adapters[2] = {make_test_adapter(), make_test_adapter()};
  adapters[1].id = "other";
  FrontendApp app{};
  app.adapters = adapters;
  app.adapter_count = 2;
  // Both sections are present here, and the one that carries the version's id wins over the plain
  // one.
  Loaded multi = load("[gameplay]\ndsw1 = 0x00F1\n[gameplay.testgame]\ndsw1 = 0x0002\n[ui]\nlast_played_other = 99\n"
                      "[paths]\nrom_other = /x/other.zip\n",
                      &app);
  EXPECT_EQ(multi.settings.dip_words[0], 0x0002);
  EXPECT_EQ(multi.versions.last_played[1], 99);
  EXPECT_EQ(multi.versions.rom_paths[1], "/x/other.zip");
  // The text sets no accent, so this is the default with this app in the context; without an app
  // it is 0.
  EXPECT_EQ(multi.settings.accent, 6);
}

TEST(Settings, SaveKeepsUnknownEntriesAndWritesTheKeyOrder) {
  Adapter adapter = make_test_adapter();
  SettingsContext context{&adapter, nullptr, false};
  IniFile ini;
  // store_ini writes into the entries already present, so what it does not know must survive.
  ini.parse("[mystery]\nkeep = me\n[display]\nunknown_key = 5\n");
  Settings s = default_settings(context);
  VersionRecords v;
  v.rom_paths[0] = "/roms/testgame.zip";
  store_ini(s, v, ini, context);
  std::string text = ini.text();
  EXPECT_NE(text.find("[mystery]\nkeep = me\n"), std::string::npos);
  // The unknown key was in the section first and keeps its place; the known keys follow it in
  // their fixed order.
  EXPECT_NE(text.find("unknown_key = 5\nfullscreen = 0\nwindow_scale = 3\n"), std::string::npos);
  EXPECT_NE(text.find("[paths]\nrom = /roms/testgame.zip\nbrowse_dir = \n"), std::string::npos);
  EXPECT_NE(text.find("[gameplay]\ndsw1 = 0xFFFE\n"), std::string::npos);
  EXPECT_NE(text.find("tt_p1_start = 40,30,6\n"), std::string::npos);
  EXPECT_NE(text.find("[gadgets]\nfps = 0,1,1,0,0\nframe_time = 0,0,1,0,0\ninput_display = 0,3,1,0,0\nframe = "
                      "0,2,1,0,0\n"),
            std::string::npos);

  // Reads the saved text back and writes it again.
  IniFile again;
  again.parse(text);
  Settings round = default_settings(context);
  VersionRecords rv;
  apply_ini(round, rv, again, context);
  // Both texts start from an empty IniFile, because the first one still carries the unknown
  // entries and their places. Comparing texts covers the written keys without comparing the
  // structures field by field.
  IniFile third;
  store_ini(round, rv, third, context);
  IniFile fresh;
  store_ini(s, v, fresh, context);
  EXPECT_EQ(third.text(), fresh.text());
}

// Every key set to a value of its own, so that a key written from or read into the wrong field shows.
Settings distinct_settings(const SettingsContext& context) {
  Settings s = default_settings(context);
  s.browse_dir = "/home/player/roms";
  // The pointers pair up with the values below by position, so a new setting needs an entry at the
  // same place in both lists.
  int* numbers[] = {&s.fullscreen, &s.window_scale, &s.scale_mode, &s.aspect_mode, &s.filter, &s.vsync, &s.pacing,
                    &s.scanlines, &s.mask, &s.mask_strength, &s.brightness, &s.gamma, &s.border, &s.rotation,
                    &s.volume, &s.mute, &s.latency_ms, &s.accent, &s.autosave_exit, &s.autosave_menu,
                    &s.pause_on_focus_loss, &s.rewind, &s.rewind_mb, &s.slot, &s.input.deadzone,
                    &s.input.menu_combo};
  // Each value has to be one that reading accepts unchanged; a clamped one would make the second
  // text differ.
  const int values[] = {1, 5, 1, 1, 1, 0, 1, 41, 2, 57, 123, 177, 2, 1, 66, 1, 99, 4, 0, 1, 0, 1, 208, 7, 44, 2};
  // Stops the build when the lists differ in length. It cannot notice a changed order.
  static_assert(std::size(numbers) == std::size(values));
  for (size_t i = 0; i < std::size(values); ++i) *numbers[i] = values[i];
  s.audio_device = "USB Speakers";
  s.input.player_controller = {-1, 3, 0, 5};
  s.bindings.inputs[1] = {7, 8, 109};
  s.bindings.hotkeys[kHotkeyRewind] = {14, -1, 102};
  s.dip_words[0] = 0x1234;
  s.gadgets[kGadgetFps] = {1, 4, 2, -3, 9};
  s.info_gadgets[0] = {1, 5, 0, 7, 8};
  return s;
}

// The text of distinct_settings, in pieces that both modes share.
constexpr const char* kFileHeader = "# Settings written by the frontend. Safe to edit while the game is closed.\n";
// The raw string begins with a line break, which gives the blank line before the section. The
// block is a piece of its own because its place in the file depends on the mode.
constexpr const char* kDisplayAndAudio = R"(
[display]
fullscreen = 1
window_scale = 5
scale_mode = 1
aspect_mode = 1
filter = 1
vsync = 0
pacing = 1
scanlines = 41
mask = 2
mask_strength = 57
brightness = 123
gamma = 177
border = 2
rotation = 1

[audio]
volume = 66
mute = 1
latency_ms = 99
device = USB Speakers
)";
// Has neither heading nor blank line, since with several versions the version and last-played keys
// come first in this section.
constexpr const char* kUiKeys = R"(accent = 4
autosave_exit = 0
autosave_menu = 1
pause_on_focus_loss = 0
rewind = 1
rewind_mb = 208
slot = 7
)";
// Apart from the binding of tt_p1_b1 and the rewind hotkey, the bindings here are the defaults.
constexpr const char* kInputAndHotkeys = R"(
[input]
deadzone = 44
menu_combo = 2
p1_controller = -1
p2_controller = 3
p3_controller = 0
p4_controller = 5
tt_p1_up = 82,-1,11
tt_p1_b1 = 7,8,109
tt_p1_start = 40,30,6
tt_p2_b1 = 9,-1,0
tt_coin1 = 34,-1,4
tt_service1 = 38,-1,-1
tt_test = 59,-1,-1

[hotkeys]
menu = 41,-1,-1
quick_save = 62,-1,-1
quick_load = 66,-1,-1
slot_prev = 63,-1,-1
slot_next = 64,-1,-1
screenshot = 69,-1,-1
fullscreen = 68,-1,-1
rewind = 14,-1,102
pause = 72,19,-1
toggle_fps = 67,-1,-1
reset = 60,-1,-1
)";
// The first three gadgets are the frontend's own; "frame" is the adapter's info gadget and follows
// them.
constexpr const char* kGadgets = R"(
[gadgets]
fps = 1,4,2,-3,9
frame_time = 0,0,1,0,0
input_display = 0,3,1,0,0
frame = 1,5,0,7,8
)";

// Writes, reads the text back over the defaults, writes again: both texts must be these bytes.
void expect_stable_text(const SettingsContext& context, const VersionRecords& versions, const std::string& expected) {
  IniFile first;
  store_ini(distinct_settings(context), versions, first, context);
  EXPECT_EQ(first.text(), expected);
  IniFile parsed;
  parsed.parse(first.text());
  // Starting from defaults makes a key that is written but not read back show up, as its default
  // would appear in the second text.
  Settings read = default_settings(context);
  VersionRecords read_versions;
  // The selection is carried over by hand, because the second text has to name the same version.
  read_versions.selected = versions.selected;
  apply_ini(read, read_versions, parsed, context);
  // An empty IniFile again, so that nothing from the first text can fill a gap.
  IniFile second;
  store_ini(read, read_versions, second, context);
  EXPECT_EQ(second.text(), expected);
}

TEST(Settings, NewFileTextWithOneAdapter) {
  Adapter adapter = make_test_adapter();
  SettingsContext context{&adapter, nullptr, false};
  VersionRecords versions;
  versions.rom_paths[0] = "/roms/testgame.zip";
  // With one adapter the names are plain: "rom" and "gameplay" carry no id.
  expect_stable_text(context, versions,
                     std::string(kFileHeader) + "\n[paths]\nrom = /roms/testgame.zip\nbrowse_dir = /home/player/roms\n" +
                         kDisplayAndAudio + "\n[ui]\n" + kUiKeys + kInputAndHotkeys + "\n[gameplay]\ndsw1 = 0x1234\n" +
                         kGadgets);
}

TEST(Settings, NewFileTextWithSeveralVersions) {
  Adapter adapters[2] = {make_test_adapter(), make_test_adapter()};
  adapters[1].id = "other";
  FrontendApp app{};
  app.adapters = adapters;
  app.adapter_count = 2;
  // The context's adapter and the selected version below must name the same entry, here the
  // second.
  SettingsContext context{&adapters[1], &app, false};
  VersionRecords versions;
  versions.rom_paths = {"/roms/testgame.zip", "/roms/other.zip"};
  versions.last_played = {1700000000, 0};
  versions.selected = 1;
  // With several versions the ROM and last-played keys carry the id, the ui section moves ahead of
  // display, and only the current version's gameplay section is written.
  expect_stable_text(context, versions,
                     std::string(kFileHeader) +
                         "\n[paths]\nrom_testgame = /roms/testgame.zip\nrom_other = /roms/other.zip\n"
                         "browse_dir = /home/player/roms\n"
                         "\n[ui]\nversion = other\nlast_played_testgame = 1700000000\nlast_played_other = 0\n" +
                         kUiKeys + kDisplayAndAudio + kInputAndHotkeys + "\n[gameplay.other]\ndsw1 = 0x1234\n" + kGadgets);
}

TEST(Settings, EveryKeyHasItsDefault) {
  Adapter adapter = make_test_adapter();
  // The default rotation is taken from the adapter, so a value other than 0 shows that it arrives.
  adapter.rotation = 1;
  // True makes fullscreen the default, which the expected text shows as 1.
  SettingsContext context{&adapter, nullptr, true};
  IniFile ini;
  store_ini(default_settings(context), VersionRecords{}, ini, context);
  EXPECT_NE(ini.text().find("[display]\nfullscreen = 1\nwindow_scale = 3\nscale_mode = 0\naspect_mode = 0\nfilter = 0\n"
                            "vsync = 1\npacing = 0\nscanlines = 0\nmask = 0\nmask_strength = 30\nbrightness = 100\n"
                            "gamma = 100\nborder = 1\nrotation = 1\n\n[audio]\nvolume = 80\nmute = 0\nlatency_ms = 64\n"
                            "device = \n\n[ui]\naccent = 0\nautosave_exit = 1\nautosave_menu = 1\n"
                            "pause_on_focus_loss = 1\nrewind = 0\nrewind_mb = 64\nslot = 1\n\n[input]\ndeadzone = 30\n"
                            "menu_combo = 0\np1_controller = 0\np2_controller = 1\np3_controller = 2\np4_controller = 3\n"),
            std::string::npos)
      << ini.text();
  // Before any file is read (a host record on its own) the machine-free defaults hold.
  Settings plain;
  EXPECT_EQ(plain.rotation, 3);
  EXPECT_EQ(plain.fullscreen, 0);
  EXPECT_EQ(plain.rewind_mb, 64);
  EXPECT_EQ(plain.slot, 1);
}

TEST(Settings, ReadOnlyTargetLeavesNoTemporaryFile) {
  if (geteuid() == 0) {
    // Root writes through permission bits, so a read-only folder is made of a folder in the way.
    auto root = std::filesystem::temp_directory_path() / ("vx4k_ro_" + std::to_string(getpid()));
    // A file cannot take the place of a folder with the same name, while the folder around it
    // stays writable. The save must fail and clear away its temporary file.
    std::filesystem::create_directories(root / "settings.ini");
    IniFile ini;
    ini.set("a", "b", "c");
    EXPECT_FALSE(ini.save((root / "settings.ini").string()));
    EXPECT_FALSE(std::filesystem::exists(root / "settings.ini.tmp"));
    std::filesystem::remove_all(root);
    return;
  }
  auto root = std::filesystem::temp_directory_path() / ("vx4k_ro_" + std::to_string(getpid()));
  std::filesystem::create_directories(root);
  std::string target = (root / "settings.ini").string();
  // The old content has to be written while the folder still allows new files.
  ASSERT_TRUE(write_file_safely(target, "old", 3));
  // Without write permission on the folder no temporary file can be created beside the target,
  // though the target itself could still be written.
  chmod(root.c_str(), 0555);
  IniFile ini;
  ini.set("a", "b", "c");
  EXPECT_FALSE(ini.save(target));
  EXPECT_FALSE(std::filesystem::exists(target + ".tmp"));
  // A failed save must leave the earlier settings whole.
  EXPECT_EQ(*read_whole_file(target), "old");
  // Write permission has to come back first, or the entries in the folder could not be deleted.
  chmod(root.c_str(), 0755);
  std::filesystem::remove_all(root);
}

}  // namespace

}  // namespace vx4k
