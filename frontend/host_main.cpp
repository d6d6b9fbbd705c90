/*
 * Brings the host up, turns its loop until quit and takes it down again, all on one process-wide
 * state record. An entry function resets that record and picks an adapter; host_main then settles
 * the data folder, profile, settings and command-line overrides in that order, since later steps
 * read what earlier ones left. Window, buffers, audio and ROM follow, and a game may start from a
 * state file or at once. Optional hooks are tested for null before each call. Shutdown saves first
 * and frees afterwards, and its result is the exit code of a normal run.
 */
#include "frontend/host_main.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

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
#include "frontend/window_icon.h"

namespace vx4k {

namespace {

// The one host of the process; frontend_run and frontend_run_single start it afresh.
HostState host;

// Copies the record, so the host reads h.adapter the same way with or without an application
// record. The index must lie within the adapters array.
void select_version(HostState& h, int index) {
  h.selected = index;
  h.adapter = h.app->adapters[index];
}

// SDL hands over a buffer the caller must free, so it is copied first. Null, or a path of
// kPathCapacity or more characters, gives an empty string, which choose_data_folder takes as no
// base folder.
std::string sdl_base_path() {
  char* base = SDL_GetBasePath();
  std::string path = base ? base : "";
  SDL_free(base);
  return path.size() < kPathCapacity ? path : "";
}

// The data folder: beside the executable for portable use, else the per-user folder.
std::string choose_data_folder(const HostState& h, const std::string& base) {
  DataFolderChoice choice;
  choice.base_path = base;
  choice.portable_option = h.options.portable;
  auto marker = join_path(base, "portable.txt");
  choice.portable_marker = !base.empty() && marker && is_file(*marker);
  choice.appimage = std::getenv("APPIMAGE") != nullptr;
  if (use_base_path(choice)) return base;
  // The per-user folder is named after product_title, so the versions of an application with a
  // product title share one folder.
  std::string name = clean_app_name(product_title(h));
  char* pref = SDL_GetPrefPath("Brightmoss", name.c_str());
  std::string folder = pref ? pref : base;
  SDL_free(pref);
  // Without any folder from the system the files go to the working folder, never to the root.
  return folder.empty() ? "." : folder;
}

// The folders are made before the log is opened, and host_main logs nothing before this call. The
// NVRAM folder is made only for an adapter that can save NVRAM.
void settle_data_folder(HostState& h) {
  std::string base = sdl_base_path();
  h.paths = derive_data_paths(choose_data_folder(h, base));
  make_folders(h.paths.folder);
  make_folders(h.paths.states);
  make_folders(h.paths.screenshots);
  make_folders(h.paths.movies);
  if (h.adapter.save_nvram) make_folders(h.paths.nvram);
  log_open(h.paths.log);
}

// Reads the file into an IniFile of its own and leaves h.ini alone, because the version must be
// known before its profile is searched. A missing file or entry, or an unknown id, keeps the
// selection as it was.
void version_from_settings(HostState& h) {
  IniFile early;
  if (!early.load(h.paths.settings)) return;
  const std::string* id = early.get("ui", "version");
  for (int i = 0; id && i < h.app->adapter_count; ++i) {
    if (h.app->adapters[i].id && *id == h.app->adapters[i].id) select_version(h, i);
  }
}

ProfileSearch profile_search(const HostState& h, const Adapter& adapter, const std::string& explicit_path) {
  ProfileSearch search;
  search.adapter_id = adapter.id ? adapter.id : "";
  search.profile_name = adapter.profile_name ? adapter.profile_name : "";
  search.explicit_path = explicit_path;
  search.data_folder = h.paths.folder;
  search.base_path = sdl_base_path();
  search.app_id = h.app && h.app->app_id ? h.app->app_id : search.adapter_id;
  return search;
}

// The version settings.ini remembers: its index, or the first when it names none.
int stored_version(const HostState& h) {
  const std::string* id = h.ini.get("ui", "version");
  for (int i = 0; id && h.app && i < h.app->adapter_count; ++i) {
    if (h.app->adapters[i].id && *id == h.app->adapters[i].id) return i;
  }
  return 0;
}

// The command line's choices hold for this run only: settings.ini keeps the values it had.
void apply_command_line(HostState& h) {
  Settings& s = h.settings;
  const CommandLineOptions& o = h.options;
  RunOverrides& run = h.overrides;
  // The stored setting may ask for rewind where the feature is not in effect. The test needs the
  // feature table, so apply_profile must have run before.
  if (!h.features.effective[kFeatureRewind]) s.rewind = 0;
  if (o.rotation >= 0) RunOverrides::apply(run.rotation, s.rotation, o.rotation);
  // Slots 1 to 10 can be chosen and 0 is the autosave, so a stored 0 or 11 becomes 1.
  if (s.slot < 1 || s.slot > 10) s.slot = 1;
  if (o.fullscreen != FullscreenOverride::kUnset) {
    RunOverrides::apply(run.fullscreen, s.fullscreen, o.fullscreen == FullscreenOverride::kOn ? 1 : 0);
  }
  if (o.scale > 0) RunOverrides::apply(run.window_scale, s.window_scale, o.scale);
  if (o.version_given) {
    // h.selected already holds the version from --version, so the stored one is read back first to
    // give the override the value that settings.ini keeps.
    h.versions.selected = stored_version(h);
    RunOverrides::apply(run.version, h.versions.selected, h.selected);
  }
}

bool create_window(HostState& h) {
  WindowSize size = current_window_size(h);
  if (size.scale != h.settings.window_scale) {
    h.settings.window_scale = size.scale;
    // A scale the command line asked for stays out of the file even when it was lowered to fit.
    if (h.overrides.window_scale.active) h.overrides.window_scale.run = size.scale;
  }
  const std::string title = window_title(h);
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (h.settings.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  h.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width, size.height, flags);
  if (!h.window) {
    log_line("SDL_CreateWindow failed: %s", SDL_GetError());
    return false;
  }
  SDL_SetWindowMinimumSize(h.window, 320, 240);
  set_window_icon(h.window);
  Uint32 renderer_flags = SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE;
  if (h.settings.vsync) renderer_flags |= SDL_RENDERER_PRESENTVSYNC;
  h.renderer = SDL_CreateRenderer(h.window, -1, renderer_flags);
  // The fallback asks for neither acceleration nor vsync, so a machine without a usable graphics
  // driver can still start.
  if (!h.renderer) h.renderer = SDL_CreateRenderer(h.window, -1, SDL_RENDERER_SOFTWARE);
  if (!h.renderer) {
    log_line("SDL_CreateRenderer failed: %s", SDL_GetError());
    return false;
  }
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(h.renderer, &info);
  log_line("renderer: %s", info.name ? info.name : "");
  return true;
}

// Frame and sound buffers are sized once for the largest version.
bool allocate_buffers(HostState& h) {
  // The cast comes before the multiplication so that the product is formed in size_t. With
  // versions of 320 x 224 and 384 x 224, pixels grows from 71680 to 86016, and a later switch
  // between them needs no larger buffers.
  size_t pixels = static_cast<size_t>(h.adapter.width) * h.adapter.height;
  int max_audio = h.adapter.max_audio_frames;
  for (int i = 0; h.app && i < h.app->adapter_count; ++i) {
    const Adapter& a = h.app->adapters[i];
    pixels = std::max(pixels, static_cast<size_t>(a.width) * a.height);
    max_audio = std::max(max_audio, a.max_audio_frames);
  }
  if (!recreate_game_texture(h) || pixels == 0) return false;
  try {
    h.frame32.assign(pixels, 0);
    h.frame16.assign(pixels, 0);
    h.corrected.assign(pixels, 0);
    // A max_audio of 800 gives 2 * 800 + 16 = 1616 entries; a negative one counts as 0 and gives
    // 16.
    h.audio_buffer.assign(2 * static_cast<size_t>(std::max(max_audio, 0)) + 16, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Undoes a start that stopped in create_window or allocate_buffers, so window and renderer may
// each be null. Textures go before their renderer, and the renderer before its window.
void fail_start(HostState& h) {
  release_video(h);
  if (h.renderer) SDL_DestroyRenderer(h.renderer);
  if (h.window) SDL_DestroyWindow(h.window);
  h.renderer = nullptr;
  h.window = nullptr;
  log_close();
  SDL_Quit();
}

void complete_rom_paths(HostState& h) {
  // A path from --rom becomes the running one, made absolute, while the override also remembers
  // the stored path and the version it belongs to.
  if (!h.options.rom_path.empty()) {
    h.rom_path = absolute_path(h.options.rom_path);
    RunOverrides& run = h.overrides;
    run.rom_active = true;
    run.rom_version = h.selected;
    run.rom_run = h.rom_path;
    run.rom_stored = h.versions.rom_paths[h.selected];
  }
  if (!h.hooks.find_rom) return;
  // The other versions are completed in versions.rom_paths, but the selected one runs from
  // h.rom_path. It is completed there, so its stored entry is not touched by a path from --rom.
  for (int i = 0; h.app && i < h.app->adapter_count; ++i) {
    if (i != h.selected) h.hooks.find_rom(h, i, h.versions.rom_paths[i]);
  }
  h.hooks.find_rom(h, h.selected, h.rom_path);
}


void load_state_at_start(HostState& h) {
  const std::string& path = h.options.state_path;
  auto data = read_whole_file(path);
  if (!data) {
    log_line("--state %s rejected: %s", path.c_str(), "cannot read file");
    return;
  }
  std::string payload;
  std::string reason = "save states are not available in this build";
  if (h.hooks.open_state_file && h.hooks.open_state_file(h, *data, payload, reason)) {
    char buffer[200] = "";
    if (h.adapter.load_state && h.adapter.load_state(payload.data(), payload.size(), buffer, sizeof buffer)) {
      // The restored state counts as a running game, so host_main neither starts a new one nor
      // opens the menu over it. The frame is fetched before the upload so that the window shows
      // the restored picture.
      h.loop.game_running = true;
      fetch_frame(h);
      upload_frame(h);
      return;
    }
    reason = buffer;
  }
  log_line("--state %s rejected: %s", path.c_str(), reason.c_str());
}

// False when a screenshot was asked for and could not be written: an unattended run must not
// pass for a good one without its picture.
bool write_exit_screenshot(HostState& h) {
  const std::string& path = h.options.screenshot_path;
  if (path.empty()) return true;
  if (!h.hooks.write_png) {
    log_line("screenshot %s not written: this build cannot write PNG files", path.c_str());
    return false;
  }
  size_t pixels = static_cast<size_t>(h.adapter.width) * h.adapter.height;
  std::vector<uint8_t> rgb;
  try {
    rgb.resize(pixels * 3);
  } catch (const std::bad_alloc&) {
    log_line("screenshot %s not written: out of memory", path.c_str());
    return false;
  }
  for (size_t i = 0; i < pixels; ++i) {
    // Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, so 0x00336699 becomes the
    // bytes 0x33, 0x66, 0x99.
    uint32_t p = h.frame32[i];
    rgb[3 * i] = static_cast<uint8_t>(p >> 16);
    rgb[3 * i + 1] = static_cast<uint8_t>(p >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(p);
  }
  if (h.hooks.write_png(path, rgb.data(), h.adapter.width, h.adapter.height)) return true;
  log_line("screenshot %s not written: the file could not be written", path.c_str());
  return false;
}

// The process exit code: 0, or 1 when the exit screenshot was not written.
int shut_down(HostState& h) {
  const bool screenshot_written = write_exit_screenshot(h);
  // The autosave of the quit, and any save still pending, reach their files before the exit line.
  if (h.hooks.report_saves) h.hooks.report_saves(h, true);
  log_line("exit: %llu frames, %d audio underruns, %d drops", h.loop.frames_since_start, h.audio.underruns(),
           h.audio.drops());
  save_settings(h);
  // NVRAM is saved only when a game was made ready, and before adapter.shutdown ends that game.
  if (h.hooks.save_nvram_file && h.loop.game_ready) h.hooks.save_nvram_file(h);
  if (h.hooks.stop_movie) h.hooks.stop_movie(h);
  if (h.hooks.free_rewind) h.hooks.free_rewind(h);
  if (h.hooks.free_thumbnails) h.hooks.free_thumbnails(h);
  h.audio.close();
  close_controllers(h);
  if (h.adapter.shutdown) h.adapter.shutdown();
  h.loop.game_ready = false;
  // The interface and picture textures are released while the renderer still exists, because
  // SDL_DestroyRenderer frees the textures that belong to it.
  if (h.hooks.release_ui) h.hooks.release_ui(h);
  release_video(h);
  SDL_DestroyRenderer(h.renderer);
  SDL_DestroyWindow(h.window);
  h.renderer = nullptr;
  h.window = nullptr;
  h.frame32 = {};
  h.frame16 = {};
  h.corrected = {};
  h.audio_buffer = {};
  if (h.hooks.free_browser) h.hooks.free_browser(h);
  h.ini.clear();
  log_close();
  SDL_Quit();
  return screenshot_written ? 0 : 1;
}

}  // namespace

// Runs before an adapter is copied or indexed. The count must be 1 to kMaxAdapters, and each
// adapter must keep within the input and gadget limits.
bool app_record_valid(const FrontendApp* app) {
  if (!app || app->adapter_count < 1 || app->adapter_count > kMaxAdapters || !app->adapters) return false;
  for (int i = 0; i < app->adapter_count; ++i) {
    const Adapter& a = app->adapters[i];
    if (a.input_count > kMaxAdapterInputs || a.info_gadget_count > kMaxInfoGadgets) return false;
  }
  return true;
}

// Runs ahead of parse_command_line, because the help text already needs an adapter's ROM name. The
// last --version with a known id wins, an unknown id leaves the earlier choice, and a --version
// without a value after it is not looked at.
int version_from_command_line(const FrontendApp& app, int argc, char** argv) {
  int chosen = 0;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--version") != 0) continue;
    for (int k = 0; k < app.adapter_count; ++k) {
      if (app.adapters[k].id && std::strcmp(app.adapters[k].id, argv[i + 1]) == 0) chosen = k;
    }
  }
  return chosen;
}

std::string host_help_text(const char* program_path) {
  std::string text = help_text(program_path, host.adapter.rom_name ? host.adapter.rom_name : "");
  if (host.app) {
    text += "  --version ID      start with this version:";
    for (int i = 0; i < host.app->adapter_count; ++i) {
      text += " ";
      text += host.app->adapters[i].id;
    }
    text += "\n                    (--rom then sets that version's ROM)\n";
  }
  return text;
}

int frontend_run(const FrontendApp* app, int argc, char** argv) {
  // The reset drops what an earlier run left, the hooks included, so they are copied in again
  // after it.
  host = HostState{};
  host.hooks = installed_host_hooks();
  if (!app_record_valid(app)) return 1;
  host.app = app;
  select_version(host, version_from_command_line(*app, argc, argv));
  return host_main(argc, argv);
}

int frontend_run_single(const Adapter* adapter, int argc, char** argv) {
  host = HostState{};
  host.hooks = installed_host_hooks();
  if (!adapter || adapter->input_count > kMaxAdapterInputs || adapter->info_gadget_count > kMaxInfoGadgets) return 1;
  host.adapter = *adapter;
  return host_main(argc, argv);
}

// The profile is emptied first so that no value of the old version carries over. Only the
// selection, adapter, profile and features change here; ROM path and buffers stay as they were.
void use_version(HostState& h, int index) {
  select_version(h, index);
  h.profile = Profile{};
  h.features = apply_profile(h.profile, h.adapter, profile_search(h, h.adapter, ""));
}

Profile version_profile(const HostState& h, int index) {
  if (index == h.selected) return h.profile;
  Profile profile;
  if (!h.app || index < 0 || index >= h.app->adapter_count) return profile;
  const auto path = find_profile(profile_search(h, h.app->adapters[index], ""));
  if (path) load_profile(*path, profile);
  return profile;
}

int host_main(int argc, char** argv) {
  HostState& h = host;
  h.options = parse_command_line(argc, argv, h.app != nullptr);
  // Help and command-line errors are answered before SDL starts, so they need no display. A bad
  // command line returns 2, which sets it apart from a failed start.
  if (h.options.help) {
    std::fputs(host_help_text(argc > 0 ? argv[0] : "").c_str(), stdout);
    return 0;
  }
  if (!h.options.error.empty()) {
    std::fputs(command_line_error_text(argc > 0 ? argv[0] : "", h.options.error).c_str(), stderr);
    return 2;
  }

  // Hints are set before SDL_Init because SDL reads some of them while its subsystems start.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
  SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "0");
  SDL_SetHint(SDL_HINT_APP_NAME, product_title(h));
  // The click that gives the window its focus back is a click on the menu or the game like any other.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  name_window_class();
  if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
    std::fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
    return 1;
  }

  settle_data_folder(h);
  if (h.app && !h.options.version_given) version_from_settings(h);
  log_line("%s starting; data folder %s", product_title(h), h.paths.folder.c_str());
  if (h.app) log_line("version: %s (%s)", h.adapter.title, h.adapter.id);

  h.features = apply_profile(h.profile, h.adapter, profile_search(h, h.adapter, h.options.profile_path));
  // The overrides go on top of the loaded settings; the other way round the file would replace
  // them. Both come before create_window, which uses the scale, fullscreen and vsync settings.
  load_settings(h);
  apply_command_line(h);
  h.frequency = h.clock->frequency();
  h.video.colours_dirty = true;

  if (!create_window(h)) {
    fail_start(h);
    return 1;
  }
  if (h.hooks.build_font && !h.hooks.build_font(h)) log_line("font atlas failed to initialise");
  if (!allocate_buffers(h)) {
    log_line("out of memory");
    fail_start(h);
    return 1;
  }
  open_controllers(h);
  h.audio.open({h.settings.audio_device, h.settings.latency_ms, h.adapter.sample_rate}, false);

  complete_rom_paths(h);
  activate_current_rom(h);
  if (!h.loop.game_ready) start_on_usable_version(h);
  if (h.loop.game_ready) save_settings(h);
  upload_frame(h);
  if (!h.options.state_path.empty() && h.loop.game_ready) load_state_at_start(h);
  // A state loaded just above has already set game_running, so it is not replaced by a new game.
  if (h.options.no_menu && h.loop.game_ready && !h.loop.game_running) start_new_game(h);
  if (h.options.frame_limit > 0 && !h.loop.game_ready) {
    // Nobody is there to pick a ROM in an unattended run: without a game no frame would ever be
    // counted and the program would wait for ever.
    log_line("--frames %lld: no game can start: %s", h.options.frame_limit, h.status.c_str());
    // The result of shut_down is dropped, since the run has failed even if its screenshot was
    // written.
    shut_down(h);
    return 1;
  }
  if (!h.loop.game_running) open_menu(h, kPageMain);
  if (h.loop.game_ready && h.hooks.scan_slots) h.hooks.scan_slots(h);

  if (!h.audio.is_open()) show_toast(h, "No audio output device - the game runs without sound");
  // Both times are taken right before the first turn, so the time spent starting up is not counted
  // in it.
  h.loop.last_turn = h.clock->now();
  h.loop.last_rate = h.loop.last_turn;
  while (!h.loop.quit) loop_turn(h);

  return shut_down(h);
}

}  // namespace vx4k
