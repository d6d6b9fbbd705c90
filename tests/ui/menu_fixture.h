#pragma once
#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frontend/host_state.h"
#include "frontend/draw.h"
#include "frontend/menu.h"
#include "frontend/messages.h"
#include "frontend/settings_io.h"
#include "frontend/video.h"
#include "frontend/log.h"
#include "test_adapter.h"
#include "ui/menu.h"
#include "ui/pages.h"

namespace vx4k {

// A clock the test moves by hand; sleeping moves it too.
class ManualClock final : public Clock {
 public:
  uint64_t ticks = 1'000'000;
  uint64_t now() override { return ticks; }
  uint64_t frequency() override { return 1'000'000; }
  void sleep_ms(uint32_t ms) override { ticks += ms * 1000ull; }
  void advance_ms(int ms) { ticks += static_cast<uint64_t>(ms) * 1000; }
};

// What the menus asked of persistence, and what it answers.
struct FakePersistence {
  int end_game_calls = 0;
  bool end_game_autosave = false;
  std::vector<int> saved, loaded, deleted;
  int scans = 0;
  bool load_succeeds = true;
  int movie_calls = 0;
  bool movie_starts = true;
  std::array<SlotSummary, 11> slots;  // 0 the autosave
  std::string movie_status;
};

inline FakePersistence& fake_persistence() {
  static FakePersistence fake;
  return fake;
}

inline void add_fake_persistence(HostHooks& hooks) {
  hooks.end_game = [](HostState& h, bool autosave) {
    ++fake_persistence().end_game_calls;
    fake_persistence().end_game_autosave = autosave;
    h.loop.game_running = false;
  };
  hooks.save_slot = [](HostState&, int slot) { fake_persistence().saved.push_back(slot); };
  hooks.load_slot = [](HostState& h, int slot) {
    fake_persistence().loaded.push_back(slot);
    if (fake_persistence().load_succeeds) h.loop.game_running = true;
    return fake_persistence().load_succeeds;
  };
  hooks.scan_slots = [](HostState& h) {
    ++fake_persistence().scans;
    h.menu.rescan_slots = false;
  };
  hooks.slot_summary = [](HostState&, int slot) { return fake_persistence().slots.at(slot); };
  hooks.delete_slot = [](HostState&, int slot) { fake_persistence().deleted.push_back(slot); };
  hooks.play_latest_movie = [](HostState& h) {
    ++fake_persistence().movie_calls;
    if (fake_persistence().movie_starts) h.loop.game_running = true;
    return fake_persistence().movie_starts;
  };
  hooks.movie_status = [](HostState&) { return fake_persistence().movie_status; };
}

// The menu on the test title, drawn by SDL's software renderer into a 1280 x 800 surface (UI scale
// 100), with a ready ROM, save states on and persistence faked.
class MenuFixture : public testing::Test {
 protected:
  static constexpr int kWidth = 1280, kHeight = 800;

  void SetUp() override {
    // The dummy video driver has no window focus; controllers must report all the same.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    fake_persistence() = FakePersistence{};
    test_adapter_log() = TestAdapterLog{};
    surface_ = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(surface_, nullptr);
    h_ = std::make_unique<HostState>();
    HostState& h = *h_;
    h.renderer = SDL_CreateSoftwareRenderer(surface_);
    ASSERT_NE(h.renderer, nullptr);
    h.adapter = make_test_adapter();
    h.clock = &clock_;
    h.frequency = clock_.frequency();
    h.settings = default_settings(settings_context(h));
    h.settings.vsync = 0;
    h.features.effective[kFeatureSaveStates] = true;
    root_ = std::filesystem::temp_directory_path() / ("vx4k_ui_" + std::to_string(getpid()) + "_" +
                                                      testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(root_);
    h.paths = derive_data_paths(root_.string());
    log_open(h.paths.log);
    install_ui_hooks(h.hooks);
    add_fake_persistence(h.hooks);
    ASSERT_TRUE(h.hooks.build_font(h));
    h.video.game = SDL_CreateTexture(h.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 320, 240);
    h.frame32.assign(320 * 240, 0);
    h.frame16.assign(320 * 240, 0);
    h.corrected.assign(320 * 240, 0);
    h.audio_buffer.assign(2 * 4096 + 16, 0);
    ASSERT_TRUE(activate_rom(h, "/roms/testgame.zip"));
  }

  void TearDown() override {
    HostState& h = *h_;
    close_controllers(h);
    h.hooks.release_ui(h);
    release_video(h);
    SDL_DestroyRenderer(h.renderer);
    SDL_FreeSurface(surface_);
    log_close();
    std::filesystem::remove_all(root_);
    SDL_Quit();
  }

  // One window frame with this turn's signals, then 16 ms pass.
  void frame(MenuSignals signals = {}) {
    h_->signals = signals;
    render_all(*h_);
    h_->signals = MenuSignals{};
    clock_.advance_ms(16);
  }
  static MenuSignals press(bool MenuSignals::*which) {
    MenuSignals s;
    s.*which = true;
    return s;
  }
  UiState& ui() { return ui_state(*h_); }
  int top() const { return h_->menu.top(); }
  int cursor() { return ui().cursor[top()]; }

  // The row of the top page whose help text is `help`, found by walking the highlight; -1 if none.
  int row_with_help(const std::string& help) {
    const int page = top();
    frame();
    const int rows = ui().row_count[page];
    for (int row = 0; row < rows; ++row) {
      ui().cursor[page] = row;
      ui().scroll[page] = 0;
      frame();
      if (ui().help == help) return row;
    }
    return -1;
  }
  // Puts the highlight on the row with this help and presses select.
  void choose(const std::string& help) {
    const int row = row_with_help(help);
    ASSERT_GE(row, 0) << help;
    frame(press(&MenuSignals::select));
  }

  uint32_t pixel(int x, int y) const {
    return static_cast<const uint32_t*>(surface_->pixels)[y * (surface_->pitch / 4) + x];
  }

  ManualClock clock_;
  std::unique_ptr<HostState> h_;
  SDL_Surface* surface_ = nullptr;
  std::filesystem::path root_;
};

}  // namespace vx4k
