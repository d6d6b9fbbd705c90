#pragma once
#include <SDL.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/adapter.h"
#include "frontend/audio.h"
#include "frontend/data_folder.h"
#include "frontend/host_hooks.h"
#include "frontend/ini_file.h"
#include "frontend/input.h"
#include "frontend/options.h"
#include "frontend/pacing.h"
#include "frontend/picture.h"
#include "frontend/profile.h"
#include "frontend/settings.h"

namespace vx4k {

// The slot table, the rewind history and the movie state; defined and owned by the persistence part.
struct PersistState;
// The menu pages' cursors, the font and the other state of the interface; defined and owned by ui/.
struct UiState;

enum PageId {
  kPageMain = 0,
  kPagePause = 1,
  kPageDisplay = 2,
  kPageAudio = 3,
  kPageControls = 4,
  kPagePlayerControllers = 5,
  kPageHotkeys = 6,
  kPageGameplay = 7,
  kPageGadgets = 8,
  kPageExtras = 9,
  kPageAbout = 10,
  kPageSaveState = 11,
  kPageLoadState = 12,
  kPageRomBrowser = 13,
  kPageConfirm = 14,
  kPageError = 15,
  kPageCapture = 16,
  kPageGadgetEditor = 17,
  kPageVersionSelect = 18,
  kPageRomConfig = 19,
};

constexpr int kMenuStackDepth = 16;

// What a confirmed question does (the confirmation page acts on "Yes").
enum ConfirmKind {
  kConfirmPlayMovie = 0,
  kConfirmExit = 1,
  kConfirmMainMenu = 2,
  kConfirmRestart = 3,
  kConfirmLoadSlot = 4,
  kConfirmOverwriteSlot = 5,
  kConfirmNewGame = 6,
  kConfirmResetSettings = 7,
  kConfirmDefaultControls = 8,
  kConfirmDeleteSlot = 9,
  kConfirmSwitchRom = 10,
  kConfirmSwitchVersion = 11,
};

// Signals of one loop turn for the menu pages; cleared at the start of every turn.
struct MenuSignals {
  bool up = false, down = false, left = false, right = false;
  bool select = false, back = false, page_up = false, page_down = false;
  bool action1 = false, action2 = false;
  int mouse_x = -1, mouse_y = -1;
  bool mouse_moved = false, mouse_click = false;
  int wheel = 0;
};

struct MenuState {
  std::array<int, kMenuStackDepth> stack{};
  int depth = 0;
  uint64_t opened_at = 0;  // clock ticks of the last stack change, for the fade-in
  bool rescan_slots = false;
  int confirm_kind = 0;
  int confirm_value = 0;
  std::string confirm_question;
  std::string error_title;
  std::string error_text;
  // Binding capture: target index, column (0 key, 1 alternate key, 2 controller), hotkey flag.
  int capture_index = 0;
  int capture_column = 0;
  bool capture_hotkey = false;
  uint64_t capture_started = 0;
  int top() const { return depth > 0 ? stack[depth - 1] : -1; }
};

// Textures and tables of the picture presentation.
struct VideoState {
  SDL_Texture* game = nullptr;
  SDL_Texture* scanlines = nullptr;
  SDL_Texture* mask = nullptr;
  SDL_Texture* glow = nullptr;
  bool glow_failed = false;
  int mask_width = 0, mask_height = 0, mask_kind = 0, mask_strength = -1;
  ColourTable colours{};
  bool colours_dirty = true;
  int ui_scale = 100;
  int output_width = 0, output_height = 0;
};

struct LoopState {
  bool game_ready = false;
  bool game_running = false;
  bool paused = false;
  bool menu_open = false;
  bool quit = false;
  bool rewinding = false;
  uint64_t last_turn = 0;
  uint64_t last_rate = 0;
  StickRepeat stick;
  double accumulator_ms = 0;
  unsigned long long frames_since_start = 0;
  int game_frames = 0;
  int presented_frames = 0;
  GameRate game_rate;
  double display_fps = 0;
  double frame_time_ms = 0;
  LoopProfile profile;
  bool combo_before = false;
  // When the pointer last moved over the game with the menu closed (it brings up the menu button).
  bool pointer_moved = false;
  uint64_t pointer_moved_at = 0;
};

// The host's one process-wide state record; every frontend part reads it.
struct HostState {
  const FrontendApp* app = nullptr;  // absent in single-adapter mode
  int selected = 0;
  Adapter adapter{};  // private copy of the selected version's record
  CommandLineOptions options;
  RunOverrides overrides;  // what `options` set for this run only
  HostHooks hooks;
  Clock* clock = &system_clock();
  uint64_t frequency = 1;

  DataPaths paths;
  VersionRecords versions;
  std::string rom_path;  // the current version's
  std::string status;
  std::string rom_warning;  // what the adapter said of a loaded set that is not the known dump
  IniFile ini;
  Settings settings;
  Profile profile;
  FeatureTable features;

  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  VideoState video;
  AudioOutput audio;
  std::vector<SDL_GameController*> controllers;
  InputRuntime input;

  std::vector<uint32_t> frame32;
  std::vector<uint16_t> frame16;
  std::vector<uint32_t> corrected;
  std::vector<int16_t> audio_buffer;

  LoopState loop;
  MenuState menu;
  MenuSignals signals;
  std::string toast;
  uint64_t toast_expiry = 0;
  uint32_t last_sent_input = 0;
  std::shared_ptr<PersistState> persist;
  std::shared_ptr<UiState> ui;
};

// The title shown for the program: the product title, or the adapter's with a single adapter.
inline const char* product_title(const HostState& h) {
  const char* title = h.app && h.app->product_title ? h.app->product_title : h.adapter.title;
  return title ? title : "";
}

}  // namespace vx4k
