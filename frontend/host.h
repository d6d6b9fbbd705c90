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
#include "frontend/ini_file.h"
#include "frontend/input.h"
#include "frontend/options.h"
#include "frontend/pacing.h"
#include "frontend/picture.h"
#include "frontend/profile.h"
#include "frontend/settings.h"

namespace vx4k {

struct HostState;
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

// What the menus show of one save slot (0 the autosave), as the last scan found it.
struct SlotSummary {
  bool exists = false;
  bool usable = false;
  std::string message;  // why an existing file is not usable
  long long saved_at = 0;
  uint32_t frame_count = 0;
  SDL_Texture* thumbnail = nullptr;
};

// Calls into the parts that other subsystems supply (menu pages and overlays, save states, NVRAM
// files, rewind, movies, screenshots). Each is optional; a null hook means the feature is absent.
struct HostHooks {
  // Drawing of the menu and the overlays.
  bool (*build_font)(HostState&) = nullptr;
  void (*draw_page)(HostState&) = nullptr;
  void (*draw_gadgets)(HostState&) = nullptr;
  // Status overlays: PAUSED, the rewind mark, the movie status and the toast.
  void (*draw_overlays)(HostState&) = nullptr;
  void (*release_ui)(HostState&) = nullptr;
  // Binding capture answers while the capture page is on top; returns true when it used the event.
  bool (*capture_event)(HostState&, const SDL_Event&) = nullptr;
  // A path dropped on the window, offered to the current version's ROM selection.
  void (*offer_rom_path)(HostState&, const char* path) = nullptr;
  // Completes an empty or stale ROM path of a version by searching the usual places.
  void (*find_rom)(HostState&, int version, std::string& path) = nullptr;
  void (*free_browser)(HostState&) = nullptr;
  // Persistence.
  void (*save_nvram_file)(HostState&) = nullptr;
  void (*load_nvram_file)(HostState&) = nullptr;
  void (*end_game)(HostState&, bool autosave) = nullptr;
  void (*save_slot)(HostState&, int slot) = nullptr;
  // True when the slot's state now runs.
  bool (*load_slot)(HostState&, int slot) = nullptr;
  void (*scan_slots)(HostState&) = nullptr;
  SlotSummary (*slot_summary)(HostState&, int slot) = nullptr;
  void (*delete_slot)(HostState&, int slot) = nullptr;
  void (*free_thumbnails)(HostState&) = nullptr;
  // Reads a save-state container; on success the payload is in `payload`, else `reason` says why.
  bool (*open_state_file)(HostState&, const std::string& data, std::string& payload, std::string& reason) = nullptr;
  void (*take_screenshot)(HostState&) = nullptr;
  bool (*write_png)(const std::string& path, const uint8_t* rgb, int width, int height) = nullptr;
  void (*capture_rewind)(HostState&) = nullptr;
  // Restores and drops the newest rewind entry; true when a picture was restored.
  bool (*rewind_step)(HostState&) = nullptr;
  void (*reset_rewind)(HostState&) = nullptr;
  void (*free_rewind)(HostState&) = nullptr;
  // Movie playback gives the frame's input word and returns true while it plays.
  bool (*movie_input)(HostState&, uint32_t& bits) = nullptr;
  void (*movie_record)(HostState&, uint32_t bits) = nullptr;
  void (*stop_movie)(HostState&) = nullptr;
  // Plays this version's newest movie; true when playback started.
  bool (*play_latest_movie)(HostState&) = nullptr;
  // "REC ..." or "PLAY ..." while a movie records or plays, else empty.
  std::string (*movie_status)(HostState&) = nullptr;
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
  double game_fps = 0;
  double display_fps = 0;
  double frame_time_ms = 0;
  LoopProfile profile;
  bool combo_before = false;
};

// The host's one process-wide state record; every frontend part reads it.
struct HostState {
  const FrontendApp* app = nullptr;  // absent in single-adapter mode
  int selected = 0;
  Adapter adapter{};  // private copy of the selected version's record
  CommandLineOptions options;
  HostHooks hooks;
  Clock* clock = &system_clock();
  uint64_t frequency = 1;

  DataPaths paths;
  VersionRecords versions;
  std::string rom_path;  // the current version's
  std::string status;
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

extern HostState host;

// The parts other subsystems supply; installed once before frontend_run and copied into each run.
void install_host_hooks(const HostHooks& hooks);

// Validates the application record, picks the version from --version and runs the host.
int frontend_run(const FrontendApp* app, int argc, char** argv);
// The host with one adapter and no application record.
int frontend_run_single(const Adapter* adapter, int argc, char** argv);
// 0 on normal exit and after --help; 1 when the host cannot start.
int host_main(int argc, char** argv);

bool app_record_valid(const FrontendApp* app);
int version_from_command_line(const FrontendApp& app, int argc, char** argv);
// The help text, with the --version list in multi-version mode.
std::string host_help_text(const char* program_path);

// The title shown for the program: the product title, or the adapter's with a single adapter.
const char* product_title(const HostState& h);
SettingsContext settings_context(const HostState& h);
void load_settings(HostState& h);
bool save_settings(HostState& h);

// Messages: a two-second note on screen, the error page, a confirmation question.
void show_toast(HostState& h, const char* format, ...) __attribute__((format(printf, 2, 3)));
void show_error(HostState& h, const char* title, const char* format, ...) __attribute__((format(printf, 3, 4)));
void ask_confirm(HostState& h, int kind, int value, const char* format, ...) __attribute__((format(printf, 4, 5)));

// Menu control.
void push_page(HostState& h, int page);
void pop_page(HostState& h);
void open_menu(HostState& h, int page);
void close_menu(HostState& h);
void start_new_game(HostState& h);
// Clears pulses, the last word and marks every input as held; tells the adapter when a game is ready.
void clear_input_state(HostState& h);

// Defaults for the bindings, the deadzone and the menu combination; saved, with a toast.
void restore_default_controls(HostState& h);
// Every setting back to its default except the current ROM path, applied at once and saved.
void reset_all_settings(HostState& h);
// (Re)opens the sound output from the settings; paused while the menu is open.
void reopen_audio(HostState& h);

// The ROM activation of start-up and of the menus.
bool activate_rom(HostState& h, const std::string& path);

// Loop.
void run_one_frame(HostState& h);
void loop_turn(HostState& h);
void handle_event(HostState& h, const SDL_Event& event);
void toggle_fullscreen(HostState& h);

// Controllers and the per-frame input snapshot.
void open_controllers(HostState& h);
void close_controllers(HostState& h);
std::vector<ControllerState> read_controllers(const HostState& h);

// Video.
void fetch_frame(HostState& h);
void upload_frame(HostState& h);
void draw_picture(HostState& h, int width, int height, bool dimmed);
void render_all(HostState& h);
void apply_filter(HostState& h);
void apply_vsync(HostState& h);
// Desktop fullscreen, or a window of the size the scale and rotation give.
void apply_window_mode(HostState& h);
void release_video(HostState& h);
WindowSize current_window_size(HostState& h);

// Drawing primitives for every part that draws; coordinates in output pixels, colours as rgba().
void fill_rect(SDL_Renderer* r, int x, int y, int w, int h, uint32_t colour);
void frame_rect(SDL_Renderer* r, int x, int y, int w, int h, int thickness, uint32_t colour);
void rounded_rect(SDL_Renderer* r, int x, int y, int w, int h, int radius, uint32_t colour);
void vertical_gradient(SDL_Renderer* r, int x, int y, int w, int h, uint32_t top, uint32_t bottom);
void draw_fitted(HostState& h, SDL_Texture* texture, int x, int y, int w, int height);
uint32_t current_accent(const HostState& h);

}  // namespace vx4k
