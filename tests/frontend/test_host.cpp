/*
 * Drives the host's event handling, turn loop, menu, drawing and settings file through a test
 * title, on SDL's dummy video driver with a software renderer. The fixture builds a fresh
 * HostState, points it at a clock that moves only when told to, and activates a set. A test then
 * starts a game, feeds events or advances the clock and runs turns, and reads the outcome from the
 * host state, the title's call record and the log file. Time has to be advanced before a turn for
 * frames to fall due. The call record, the end_game results and the statics inside some tests
 * outlive a single test, so they are reset before use.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frontend/events.h"
#include "frontend/game_frame.h"
#include "frontend/host_state.h"
#include "frontend/input.h"
#include "frontend/log.h"
#include "frontend/loop.h"
#include "frontend/menu.h"
#include "frontend/messages.h"
#include "frontend/platform/files.h"
#include "frontend/rom_activation.h"
#include "frontend/settings_io.h"
#include "frontend/video.h"
#include "test_adapter.h"

namespace vx4k {

namespace {

// A clock the test moves by hand; sleeping moves it too.
class FakeClock final : public Clock {
 public:
  // One tick is a microsecond, so the clock starts at 1 s rather than at zero.
  uint64_t ticks = 1'000'000;
  uint64_t now() override { return ticks; }
  uint64_t frequency() override { return 1'000'000; }
  // Returns at once but moves the clock by the time asked for, so a loop that sleeps to hold its
  // rate sees that time pass. slept_ms adds up only these calls, not advance_ms.
  void sleep_ms(uint32_t ms) override {
    slept_ms += ms;
    ticks += ms * 1000ull;
  }
  // Parts of a microsecond are cut off: 1.2 ms adds 1200 ticks, and a frame period of 1000 /
  // 60.024 ms adds 16,660.
  void advance_ms(double ms) { ticks += static_cast<uint64_t>(ms * 1000); }
  uint64_t slept_ms = 0;
};

// Written by the end_game hook, which captures nothing and so needs globals. SetUp clears only the
// count; the autosave flag means something only once the count is above 0.
int end_game_calls = 0;
bool end_game_autosave = false;

class HostTest : public ::testing::Test {
 protected:
  // The order matters: the driver is chosen before SDL starts, the adapter is in place before the
  // default settings are derived, and the log is open before the set is activated, because tests
  // look for the activation line in it.
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // The record is shared by the whole process; clearing it before activation makes the counts in
    // each test start from its own load.
    test_adapter_log() = TestAdapterLog{};
    h_ = std::make_unique<HostState>();
    HostState& h = *h_;
    h.adapter = make_test_adapter();
    h.clock = &clock_;
    h.frequency = clock_.frequency();
    h.settings = default_settings(settings_context(h));
    // Display sync off, so turns are paced by the fake clock and its sleeps.
    h.settings.vsync = 0;
    // The process id keeps test runs going on at the same time out of each other's directory.
    // Tests within one process reuse the path, so TearDown has to remove it.
    root_ = std::filesystem::temp_directory_path() / ("vx4k_host_" + std::to_string(getpid()));
    std::filesystem::create_directories(root_);
    h.paths = derive_data_paths(root_.string());
    log_open(h.paths.log);
    h.window = SDL_CreateWindow("test", 0, 0, 64, 48, 0);
    h.renderer = SDL_CreateRenderer(h.window, -1, SDL_RENDERER_SOFTWARE);
    h.video.game = SDL_CreateTexture(h.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 320, 240);
    // The buffers and the texture have the 320 x 240 size of the test title's picture.
    h.frame32.assign(320 * 240, 0);
    h.frame16.assign(320 * 240, 0);
    h.corrected.assign(320 * 240, 0);
    h.audio_buffer.assign(2 * 4096 + 16, 0);
    h.hooks.end_game = [](HostState&, bool autosave) {
      ++end_game_calls;
      end_game_autosave = autosave;
    };
    end_game_calls = 0;
    // A failure here is fatal, so the test body does not run without a ready game. The game is
    // ready but not yet running; a test that needs it running calls start_new_game.
    ASSERT_TRUE(activate_rom(h, "/roms/testgame.zip"));
  }
  // Takes things down in reverse: textures before the renderer that owns them, the renderer before
  // its window, and the log closed before its directory is deleted.
  void TearDown() override {
    release_video(*h_);
    SDL_DestroyRenderer(h_->renderer);
    SDL_DestroyWindow(h_->window);
    log_close();
    std::filesystem::remove_all(root_);
    SDL_Quit();
  }
  // A key press as SDL would send it; repeat marks the auto-repeat of a key held down, which the
  // host treats differently from a fresh press.
  SDL_Event key(SDL_Scancode code, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = code;
    e.key.repeat = repeat;
    return e;
  }
  // An unreadable log gives an empty string, so a search in it finds nothing and the expectation
  // fails with a message.
  std::string log_text() { return read_whole_file(h_->paths.log).value_or(""); }

  FakeClock clock_;
  std::unique_ptr<HostState> h_;
  std::filesystem::path root_;
};

TEST_F(HostTest, ActivationAndNewGameFollowTheCallingOrder) {
  HostState& h = *h_;
  EXPECT_TRUE(h.loop.game_ready);
  EXPECT_EQ(h.rom_path, "/roms/testgame.zip");
  EXPECT_NE(log_text().find("ROM loaded: /roms/testgame.zip (fingerprint 1234ABCD)"), std::string::npos);
  // Set before the start, so the check on dip_word0 shows that starting a game hands the switches
  // to the title.
  h.settings.dip_words[0] = 0x00F0;
  start_new_game(h);
  auto& log = test_adapter_log();
  EXPECT_EQ(log.dip_word0, 0x00F0);
  EXPECT_EQ(log.reset_calls, 1);
  ASSERT_FALSE(log.inputs.empty());
  // The last word the title got is 0: a new game begins with nothing held.
  EXPECT_EQ(log.inputs.back(), 0u);
  EXPECT_TRUE(h.loop.game_running);
  EXPECT_TRUE(h.input.blocked_until_released);
  // An empty path also returns false, but unlike a set that fails to load it gives up the current
  // title. The single shutdown counted covers SetUp's load as well.
  EXPECT_FALSE(activate_rom(h, ""));
  EXPECT_EQ(h.status, "No ROM selected.");
  EXPECT_FALSE(h.loop.game_ready);
  EXPECT_EQ(log.shutdown_calls, 1) << "only the empty path shuts the title down";
}

TEST_F(HostTest, ASetThatFailsToLoadLeavesTheReadyGameAsItWas) {
  HostState& h = *h_;
  start_new_game(h);
  // The load fails while another game runs. Only the status line changes, and it names the file
  // without its directory.
  EXPECT_FALSE(activate_rom(h, "/roms/damaged/testgame.zip"));
  EXPECT_EQ(h.status, "testgame.zip: prg.bin is damaged (the archive entry cannot be read)");
  EXPECT_TRUE(h.loop.game_ready);
  EXPECT_TRUE(h.loop.game_running);
  EXPECT_EQ(h.rom_path, "/roms/testgame.zip");
  EXPECT_EQ(test_adapter_log().shutdown_calls, 0) << "the old title is never shut down for a set that fails";
}

// The expected count covers the remembered version too, which is asked first and not again. With 2
// remembered and only 1 usable the order is 2, 0, 1: three checks. With none usable and 1
// remembered it is 1, 0, 2, and the answer stays 1.
TEST(StartVersion, TheRememberedOneUnlessOnlyAnotherHasAUsableSet) {
  struct Case {
    int remembered;
    std::vector<bool> usable;
    int chosen;
    int asked;  // how many versions were checked
  };
  const Case cases[] = {
      {0, {true, true, false}, 0, 1},    // its own set: no other is read
      {0, {false, true, true}, 1, 2},    // the first other one that has a set
      {2, {false, true, false}, 1, 3},   // the last one remembered, an earlier one usable
      {1, {true, false, true}, 0, 2},    // the first in order, not the next after it
      {1, {false, false, false}, 1, 3},  // none: the remembered one stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remembered);
    int asked = 0;
    const int chosen = start_version(c.remembered, static_cast<int>(c.usable.size()), [&](int i) {
      ++asked;
      return static_cast<bool>(c.usable[i]);
    });
    EXPECT_EQ(chosen, c.chosen);
    EXPECT_EQ(asked, c.asked) << "a set is checked only until a usable one is found";
  }
}

TEST_F(HostTest, AStallRunsFourFramesAndTheFrameLimitStopsTheLoop) {
  HostState& h = *h_;
  start_new_game(h);
  // Ties the last turn to the current time, so the next turn sees just the 2000 ms added below.
  // That is about 120 frame periods, of which four are run and the rest dropped.
  h.loop.last_turn = clock_.now();
  clock_.advance_ms(2000);
  loop_turn(h);
  EXPECT_EQ(h.loop.frames_since_start, 4u);
  EXPECT_FALSE(h.loop.quit);
  // Four frames have run; 17 ms covers one more period of 16.66 ms, which reaches the limit of
  // five.
  h.options.frame_limit = 5;
  clock_.advance_ms(17);
  loop_turn(h);
  EXPECT_EQ(h.loop.frames_since_start, 5u);
  EXPECT_TRUE(h.loop.quit);
}

TEST_F(HostTest, ExactRatePacingHoldsTheGameRate) {
  HostState& h = *h_;
  start_new_game(h);
  h.loop.last_turn = clock_.now();
  uint64_t start = clock_.ticks;
  // 300 frames should take 300 / 60.024 = 4.998 s. The work is only 1.2 ms a turn, so the
  // remaining time has to come from the loop's own sleeps. The tolerance of 0.5 % is about 25 ms
  // over the run.
  while (h.loop.frames_since_start < 300) {
    clock_.advance_ms(1.2);  // the work of one turn
    loop_turn(h);
  }
  double seconds = static_cast<double>(clock_.ticks - start) / 1e6;
  EXPECT_NEAR(300 / seconds, 60.024, 60.024 * 0.005);
}

// A dialog or a pause is no slow second: the FPS figure after each stays at the game rate.
TEST_F(HostTest, TheGameRateIgnoresTimeTheGameDidNotRun) {
  HostState& h = *h_;
  start_new_game(h);
  h.loop.last_turn = clock_.now();
  h.loop.last_rate = clock_.now();
  // Starts above any real rate, so the first measured figure replaces it. Figures are taken after
  // every turn, since a dip right after the menu or pause would be gone by the end.
  double lowest = 1e9;
  auto play = [&](int turns) {
    for (int t = 0; t < turns; ++t) {
      clock_.advance_ms(1.2);
      loop_turn(h);
      if (h.loop.game_rate.measured()) lowest = std::min(lowest, h.loop.game_rate.fps());
    }
  };
  play(100);
  EXPECT_TRUE(h.loop.game_rate.measured());
  // With the 8 ms idle sleep, 40 menu turns last about 40 * 9.2 = 368 ms without a frame; counted
  // as playing time they would pull the figure far below 59.
  open_menu(h, kPagePause);
  play(40);
  close_menu(h);
  play(300);
  h.loop.paused = true;
  play(40);
  h.loop.paused = false;
  play(300);
  EXPECT_GT(lowest, 59.0);
  EXPECT_LT(h.loop.game_rate.fps(), 61.0);
}

TEST_F(HostTest, NoFrameLimitWithoutARunningGame) {
  HostState& h = *h_;
  // Each 20 ms turn is longer than a frame period, so a running game would reach a limit of 1 at
  // once. Here the set is only ready, no frame runs and the loop goes on.
  h.options.frame_limit = 1;
  open_menu(h, kPageMain);
  for (int turn = 0; turn < 3; ++turn) {
    clock_.advance_ms(20);
    loop_turn(h);
  }
  EXPECT_FALSE(h.loop.quit);
  EXPECT_EQ(clock_.slept_ms, 24u);  // 8 ms per idle turn
}

TEST_F(HostTest, ProfileLineEveryHundredTwentyTurns) {
  HostState& h = *h_;
  setenv("FE_PROFILE", "1", 1);
  open_menu(h, kPageMain);
  // Lines fall on turns 120 and 240; the last ten turns are too few for a third.
  for (int turn = 0; turn < 250; ++turn) loop_turn(h);
  unsetenv("FE_PROFILE");
  std::string log = log_text();
  int lines = 0;
  for (size_t at = log.find("] profile: loop "); at != std::string::npos; at = log.find("] profile: loop ", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 2);
}

TEST_F(HostTest, AStoppedGameShowsTheErrorPage) {
  HostState& h = *h_;
  // Frame 0 is the first one the title runs, so the single frame below stops the game.
  test_adapter_log().fail_at_frame = 0;
  start_new_game(h);
  run_one_frame(h, read_bound_controls);
  EXPECT_FALSE(h.loop.game_running);
  EXPECT_TRUE(h.loop.menu_open);
  EXPECT_EQ(h.menu.top(), kPageError);
  EXPECT_EQ(h.menu.error_title, "The game stopped");
  // rfind with position 0 can match only at the start, so this tests the beginning of the text and
  // leaves its end open.
  EXPECT_EQ(h.menu.error_text.rfind("test stop\n\nThe native translation does not interpret instructions", 0), 0u);
  EXPECT_NE(log_text().find("] The game stopped: test stop\n"), std::string::npos);
}

TEST_F(HostTest, EscapeAlwaysOpensThePausePage) {
  HostState& h = *h_;
  start_new_game(h);
  // Moves the menu hotkey to M, so Escape opens the page here without being bound to it.
  h.settings.bindings.hotkeys[kHotkeyMenu] = {SDL_SCANCODE_M, -1, -1};
  handle_event(h, key(SDL_SCANCODE_ESCAPE));
  EXPECT_TRUE(h.loop.menu_open);
  EXPECT_EQ(h.menu.top(), kPagePause);
  // Opening the menu sends the title an empty word, so nothing stays held underneath it.
  EXPECT_EQ(test_adapter_log().inputs.back(), 0u);
  close_menu(h);
  EXPECT_FALSE(h.loop.menu_open);
  // Keys still down when the menu closes must be let go before they count, or the press that
  // closed it would reach the game.
  EXPECT_TRUE(h.input.blocked_until_released);
  // An auto-repeat of the hotkey is ignored; otherwise holding M would open the menu again and
  // again.
  handle_event(h, key(SDL_SCANCODE_M, true));
  EXPECT_FALSE(h.loop.menu_open);
  handle_event(h, key(SDL_SCANCODE_M));
  EXPECT_TRUE(h.loop.menu_open);
}

// The question stands over the game alone, so that "No" (which pops it) leaves the player in the game
// rather than on the pause page.
TEST_F(HostTest, ResetHotkeyAsksOverTheGameAlone) {
  HostState& h = *h_;
  start_new_game(h);
  handle_event(h, key(SDL_SCANCODE_F3));
  EXPECT_TRUE(h.loop.menu_open);
  ASSERT_EQ(h.menu.depth, 1);
  EXPECT_EQ(h.menu.top(), kPageConfirm);
  EXPECT_EQ(h.menu.confirm_kind, kConfirmRestart);
  EXPECT_EQ(h.menu.confirm_question, "Restart the game? Unsaved progress will be lost.");
  EXPECT_EQ(test_adapter_log().inputs.back(), 0u);
}

TEST_F(HostTest, SlotAndPauseHotkeys) {
  HostState& h = *h_;
  start_new_game(h);
  // The slot number wraps: F6 arrives at 10, and F7 goes from 10 on to 1.
  handle_event(h, key(SDL_SCANCODE_F6));
  EXPECT_EQ(h.settings.slot, 10);
  EXPECT_EQ(h.toast, "Slot 10");
  handle_event(h, key(SDL_SCANCODE_F7));
  EXPECT_EQ(h.settings.slot, 1);
  // P and Pause work the same switch, so the second key undoes the first.
  handle_event(h, key(SDL_SCANCODE_P));
  EXPECT_TRUE(h.loop.paused);
  handle_event(h, key(SDL_SCANCODE_PAUSE));
  EXPECT_FALSE(h.loop.paused);
  handle_event(h, key(SDL_SCANCODE_F10));
  EXPECT_EQ(h.settings.gadgets[kGadgetFps].enabled, 1);
}

TEST_F(HostTest, FocusLossPausesOnlyWhenTheSettingSaysSo) {
  HostState& h = *h_;
  start_new_game(h);
  SDL_Event focus{};
  focus.type = SDL_WINDOWEVENT;
  focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  h.settings.pause_on_focus_loss = 0;
  // Cleared first, so the check below shows that the focus event itself marked the inputs as held.
  h.input.held_before.fill(false);
  handle_event(h, focus);
  EXPECT_FALSE(h.loop.menu_open);
  EXPECT_TRUE(h.input.held_before[0]);
  h.settings.pause_on_focus_loss = 1;
  handle_event(h, focus);
  EXPECT_EQ(h.menu.top(), kPagePause);
}

TEST_F(HostTest, QuitAutosavesARunningGame) {
  HostState& h = *h_;
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  // The set is ready but no game runs, so there is nothing to end and the hook is not called.
  handle_event(h, quit);
  EXPECT_EQ(end_game_calls, 0);
  start_new_game(h);
  h.settings.autosave_exit = 1;
  handle_event(h, quit);
  EXPECT_EQ(end_game_calls, 1);
  EXPECT_TRUE(end_game_autosave);
  EXPECT_TRUE(h.loop.quit);
}

TEST_F(HostTest, MenuSignalsFromKeysButtonsAndMouse) {
  HostState& h = *h_;
  open_menu(h, kPageMain);
  handle_event(h, key(SDL_SCANCODE_RETURN));
  handle_event(h, key(SDL_SCANCODE_TAB));
  // A repeat counts for Up, so holding the key walks through a list. Return takes only a fresh
  // press, as the next check shows.
  handle_event(h, key(SDL_SCANCODE_UP, true));
  EXPECT_TRUE(h.signals.select && h.signals.action1 && h.signals.up);
  h.signals = MenuSignals{};
  handle_event(h, key(SDL_SCANCODE_RETURN, true));
  EXPECT_FALSE(h.signals.select);
  SDL_Event button{};
  button.type = SDL_CONTROLLERBUTTONDOWN;
  button.cbutton.button = SDL_CONTROLLER_BUTTON_RIGHTSHOULDER;
  handle_event(h, button);
  EXPECT_TRUE(h.signals.page_down);
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.x = 10;
  motion.motion.y = 20;
  // The first position only sets the reference and is no movement; the step from x 10 to 11 is.
  handle_event(h, motion);
  EXPECT_FALSE(h.signals.mouse_moved);
  motion.motion.x = 11;
  handle_event(h, motion);
  EXPECT_TRUE(h.signals.mouse_moved);
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = -2;
  // Wheel steps add up until the signals are cleared: twice -2 gives -4.
  handle_event(h, wheel);
  handle_event(h, wheel);
  EXPECT_EQ(h.signals.wheel, -4);
}

TEST_F(HostTest, PageStackHoldsSixteen) {
  HostState& h = *h_;
  open_menu(h, kPageMain);
  // Pushes beyond the full stack are dropped, and pops on an empty one leave the depth at 0
  // instead of going negative.
  for (int i = 0; i < 20; ++i) push_page(h, kPageAbout);
  EXPECT_EQ(h.menu.depth, kMenuStackDepth);
  for (int i = 0; i < 20; ++i) pop_page(h);
  EXPECT_EQ(h.menu.depth, 0);
  // Drawing is where an empty stack is settled, and the outcome depends on whether a game runs.
  render_all(h);
  EXPECT_EQ(h.menu.top(), kPageMain);  // no game: the main page comes back
  start_new_game(h);
  h.menu.depth = 0;
  render_all(h);
  EXPECT_FALSE(h.loop.menu_open);  // a running game: the empty menu closes
}

TEST_F(HostTest, MaskIsRebuiltOnlyWhenItsKeyChanges) {
  HostState& h = *h_;
  start_new_game(h);
  h.settings.mask = 2;
  render_all(h);
  SDL_Texture* first = h.video.mask;
  ASSERT_NE(first, nullptr);
  int width = h.video.mask_width;
  render_all(h);
  // The same pointer shows that the texture was kept. The later checks look at the stored strength
  // and width instead, because a rebuilt texture may get the old address.
  EXPECT_EQ(h.video.mask, first);
  h.settings.mask_strength = 50;
  render_all(h);
  EXPECT_EQ(h.video.mask_strength, 50);
  // Turned on its side, the picture has another width in the window, and the mask has to follow
  // it.
  h.settings.rotation = 1;
  render_all(h);
  EXPECT_NE(h.video.mask_width, width);
  h.settings.mask = 0;
  h.settings.border = 2;
  render_all(h);
  EXPECT_NE(h.video.glow, nullptr);
  // One for each render_all above, whether or not a texture was rebuilt.
  EXPECT_EQ(h.loop.presented_frames, 5);
}

// A file dropped on the window opens the ROM browser with it: over the game as the menu's first
// page, over an open menu on top of the page shown.
TEST_F(HostTest, ADroppedFileOpensTheRomBrowserWithIt) {
  HostState& h = *h_;
  // Static so that the hook can reach it without a capture, and cleared because it outlives the
  // test.
  static std::vector<std::string> offered;
  offered.clear();
  h.hooks.offer_rom_path = [](HostState&, const char* path) { offered.emplace_back(path); };
  start_new_game(h);
  // Sends the drop through SDL's queue and a whole turn, so the polling is tested along with the
  // handling. The 20 ms are enough for a frame to fall due, which is what gives the frame check at
  // the end its meaning.
  auto drop = [&](const char* path) {
    SDL_Event e{};
    e.type = SDL_DROPFILE;
    e.drop.file = SDL_strdup(path);  // the host frees it, as it frees SDL's own
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    clock_.advance_ms(20);
    loop_turn(h);
  };
  drop("/roms/other set.zip");
  EXPECT_TRUE(h.loop.menu_open);
  EXPECT_EQ(h.menu.depth, 1);
  EXPECT_EQ(h.menu.top(), kPageRomBrowser);
  const uint64_t frames = h.loop.frames_since_start;

  // Starts a new stack, so the browser page from the first drop is gone and the second drop makes
  // two pages.
  open_menu(h, kPagePause);
  drop("/roms/third.zip");
  EXPECT_EQ(h.menu.depth, 2);
  EXPECT_EQ(h.menu.stack[0], kPagePause);
  EXPECT_EQ(h.menu.top(), kPageRomBrowser);
  EXPECT_EQ(offered, (std::vector<std::string>{"/roms/other set.zip", "/roms/third.zip"}));
  EXPECT_EQ(h.loop.frames_since_start, frames) << "no frame runs under the menu";

  // A set refused during play leaves only its error: dismissing it returns to the game.
  close_menu(h);
  // This hook refuses the file. A depth of 1 then shows that no browser page is left beneath the
  // error.
  h.hooks.offer_rom_path = [](HostState& h, const char*) { show_error(h, "ROM not usable", "damaged"); };
  drop("/roms/damaged.zip");
  EXPECT_EQ(h.menu.depth, 1);
  EXPECT_EQ(h.menu.top(), kPageError);
  EXPECT_TRUE(h.loop.game_running);
}

// The loop with controllers a test plugs in and pulls out: SDL's virtual game controllers.
class HostControllerTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // The dummy video driver gives no window the focus; the controllers must report all the same.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  }
  // The test's own handle and the host's are closed before the devices are detached, and the base
  // class shuts SDL down last.
  void TearDown() override {
    if (pad_) SDL_JoystickClose(pad_);
    close_controllers(*h_);
    while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
    HostTest::TearDown();
  }
  // Returns a device index, which shifts when an earlier device goes. The host learns of the
  // device only in a later turn. A fatal assertion cannot be used in a function that returns a
  // value, hence EXPECT.
  int attach() {
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                SDL_CONTROLLER_BUTTON_MAX, 0);
    EXPECT_GE(index, 0) << SDL_GetError();
    return index;
  }
  // One frame period of 16.66 ms passes, then the loop runs once.
  void turn() {
    clock_.advance_ms(1000.0 / 60.024);
    loop_turn(*h_);
  }
  SDL_Joystick* pad_ = nullptr;
};

// Plugging in or pulling out a controller while the game runs reopens the list (at most eight),
// lets go of every held input and says so.
TEST_F(HostControllerTest, ControllersComeAndGoWhileTheGameRuns) {
  HostState& h = *h_;
  start_new_game(h);
  turn();
  ASSERT_TRUE(h.controllers.empty());
  TestAdapterLog& log = test_adapter_log();

  attach();
  // Emptied here so that the front entry is the first word sent in the turn that finds the
  // controller, ahead of any frame's own input.
  log.inputs.clear();
  turn();
  ASSERT_EQ(h.controllers.size(), 1u);
  EXPECT_EQ(h.toast, "Controller connected");
  EXPECT_NE(log_text().find("] controller 1: "), std::string::npos) << log_text();
  ASSERT_FALSE(log.inputs.empty());
  EXPECT_EQ(log.inputs.front(), 0u) << "held inputs are let go at once";

  // Ten devices are now attached for a list of eight. Pulling one out leaves nine, so the list
  // stays full.
  for (int i = 0; i < 9; ++i) attach();
  turn();
  EXPECT_EQ(h.controllers.size(), size_t{kMaxControllers});

  SDL_JoystickDetachVirtual(0);
  turn();
  EXPECT_EQ(h.controllers.size(), size_t{kMaxControllers}) << "the ninth takes the place of the one pulled out";
  EXPECT_EQ(h.toast, "Controller disconnected");
  while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
  turn();
  EXPECT_TRUE(h.controllers.empty());
  EXPECT_EQ(h.toast, "Controller disconnected");
  EXPECT_TRUE(h.loop.game_running);
}

// While the rewind hotkey is held (here a controller button) each turn steps back instead of
// running a frame; a step with nothing restored leaves the picture alone. Released, or with
// rewind switched off, or paused, the button does not rewind.
TEST_F(HostControllerTest, HoldingRewindStepsBackInsteadOfRunningFrames) {
  HostState& h = *h_;
  // Static for the hook, which captures nothing. restorable is how many steps still succeed: set
  // to 2, the hook returns true, true, then false.
  static int steps = 0, restorable = 0;
  steps = 0;
  h.hooks.rewind_step = [](HostState&) {
    ++steps;
    return restorable-- > 0;
  };
  h.settings.rewind = 1;
  h.settings.bindings.hotkeys[kHotkeyRewind] = Binding{-1, -1, SDL_CONTROLLER_BUTTON_X};
  // SDL presses virtual buttons through an open joystick, so the test keeps a handle of its own
  // beside the host's.
  pad_ = SDL_JoystickOpen(attach());
  ASSERT_NE(pad_, nullptr);
  start_new_game(h);
  turn();
  turn();
  // Taken as found after two turns, since later checks need only the difference from it.
  const uint64_t frames = h.loop.frames_since_start;
  ASSERT_GT(frames, 0u);

  SDL_JoystickSetVirtualButton(pad_, SDL_CONTROLLER_BUTTON_X, 1);
  restorable = 2;
  for (int i = 0; i < 3; ++i) {
    // A blank picture makes a single non-zero pixel proof that the step drew it again.
    std::fill(h.frame32.begin(), h.frame32.end(), 0u);
    // Time left over must be thrown away while rewinding, or it would be played as extra frames on
    // release.
    h.loop.accumulator_ms = 5;
    turn();
    EXPECT_TRUE(h.loop.rewinding);
    EXPECT_EQ(steps, i + 1);
    EXPECT_EQ(h.loop.frames_since_start, frames);
    EXPECT_EQ(h.loop.accumulator_ms, 0.0);
    const bool refreshed = std::any_of(h.frame32.begin(), h.frame32.end(), [](uint32_t p) { return p != 0; });
    // Steps 0 and 1 restore a state and redraw; step 2 has nothing to restore and leaves the
    // picture blank.
    EXPECT_EQ(refreshed, i < 2) << "step " << i;
  }

  SDL_JoystickSetVirtualButton(pad_, SDL_CONTROLLER_BUTTON_X, 0);
  turn();
  EXPECT_FALSE(h.loop.rewinding);
  EXPECT_EQ(h.loop.frames_since_start, frames + 1);

  // The button stays down from here on. With rewind off the turn runs a normal frame; with rewind
  // on but the game paused it neither steps back nor runs one, so the count stays at two more.
  SDL_JoystickSetVirtualButton(pad_, SDL_CONTROLLER_BUTTON_X, 1);
  h.settings.rewind = 0;
  turn();
  EXPECT_FALSE(h.loop.rewinding);
  EXPECT_EQ(h.loop.frames_since_start, frames + 2);
  h.settings.rewind = 1;
  h.loop.paused = true;
  turn();
  EXPECT_FALSE(h.loop.rewinding);
  EXPECT_EQ(h.loop.frames_since_start, frames + 2);
  EXPECT_EQ(steps, 3);
}

TEST_F(HostTest, SettingsSaveFailureIsLogged) {
  HostState& h = *h_;
  // A directory at the settings file's own path makes the write fail. The temporary file beside it
  // must not be left behind.
  std::filesystem::create_directories(h.paths.settings);
  EXPECT_FALSE(save_settings(h));
  EXPECT_NE(log_text().find("could not write settings to " + h.paths.settings), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(h.paths.settings + ".tmp"));
}

}  // namespace

}  // namespace vx4k
