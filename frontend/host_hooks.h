#pragma once
#include <SDL.h>

#include <cstdint>
#include <string>

namespace vx4k {

struct HostState;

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
  // Shows the messages of saves finished in the background; with `wait`, of every pending save.
  void (*report_saves)(HostState&, bool wait) = nullptr;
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
  // The rewind history's entries and bytes held, for the menus.
  void (*rewind_usage)(HostState&, size_t& entries, uint64_t& bytes) = nullptr;
  void (*free_rewind)(HostState&) = nullptr;
  // Movie playback gives the frame's input word and returns true while it plays.
  bool (*movie_input)(HostState&, uint32_t& bits) = nullptr;
  void (*movie_record)(HostState&, uint32_t bits) = nullptr;
  void (*stop_movie)(HostState&) = nullptr;
  void (*start_recording)(HostState&) = nullptr;
  // Plays this version's newest movie; true when playback started.
  bool (*play_latest_movie)(HostState&) = nullptr;
  // "REC ..." or "PLAY ..." while a movie records or plays, else empty.
  std::string (*movie_status)(HostState&) = nullptr;
};

// The parts other subsystems supply; installed once before frontend_run and copied into each run.
void install_host_hooks(const HostHooks& hooks);
const HostHooks& installed_host_hooks();

}  // namespace vx4k
