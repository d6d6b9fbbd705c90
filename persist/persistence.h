#pragma once
#include <SDL.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "frontend/host_hooks.h"
#include "frontend/host_state.h"
#include "persist/background_saves.h"
#include "persist/movie.h"
#include "persist/rewind_history.h"
#include "persist/state_container.h"

namespace vx4k {

// The host's side of persistence: state slots and the autosave, NVRAM files, the rewind history,
// input movies and screenshots. Everything is keyed by the adapter's id and ROM fingerprint so that
// files of one ROM revision never meet another.

constexpr int kSlotCount = 11;  // 0 is the autosave, 1-10 the numbered slots
constexpr size_t kSlotMessageCapacity = 160;
constexpr size_t kLoadErrorCapacity = 200;
constexpr size_t kNvramCapacity = size_t{1} << 20;

struct SlotEntry {
  bool exists = false;
  bool usable = false;
  char message[kSlotMessageCapacity] = "";  // why the file is not usable
  StateInfo info;
  SDL_Texture* thumbnail = nullptr;  // RGB565, tw x th
};

struct PersistState {
  PersistState() = default;
  PersistState(const PersistState&) = delete;
  PersistState& operator=(const PersistState&) = delete;
  ~PersistState();

  std::array<SlotEntry, kSlotCount> slots;
  RewindHistory rewind;
  std::FILE* recording = nullptr;
  MoviePlayback playback;
  std::string movie_status;  // "REC ..." or "PLAY ...", shown over the picture
  std::vector<uint8_t> nvram;  // handed to save_nvram, allocated on first use
  // A refused NVRAM file that could not be set aside: never written over while this game runs.
  std::string nvram_protected;
  // Last, so that it is the first to go: its destruction finishes the saves still pending.
  BackgroundSaves saves;
};

// The record kept in the host state, created on first use.
PersistState& persist_state(HostState& h);

// The adapter's id, empty when it has none; the first part of every file name.
const char* adapter_id(const HostState& h);

// Paths; building a state path creates the state folder.
std::string state_folder(const HostState& h);
std::string slot_path(const HostState& h, int slot);
std::string nvram_path(const HostState& h);

// The state container of the running game, the picture on screen as its thumbnail; false when the
// adapter produced no state.
bool container_of_running_game(const HostState& h, std::vector<uint8_t>& out);

// With an adapter that finishes its states later, the save ends in the background and its
// messages come with report_saves; otherwise they come at once.
void save_slot(HostState& h, int slot);
// Shows the messages of the saves finished in the background; with `wait`, after every pending
// save is finished. Loading and scanning the slots wait, so they see what was saved last.
void report_saves(HostState& h, bool wait);
bool load_slot(HostState& h, int slot);
void scan_slots(HostState& h);
void free_thumbnails(HostState& h);
void end_game(HostState& h, bool autosave_wanted);
void save_nvram_file(HostState& h);
void load_nvram_file(HostState& h);
// Reads a save-state container for the running version; on success the payload is in `payload`,
// else `reason` says why.
bool open_state_file(HostState& h, const std::string& data, std::string& payload, std::string& reason);

void reset_history(HostState& h);
void capture_rewind(HostState& h);
bool step_back(HostState& h);

// The Extras page: "Rewind History" as "%.1f s, %.1f MB", and "Rewind Memory Limit" moved by one
// step of 16 MiB (direction -1 or +1) within 16-512, taking effect for the budget at once.
std::string rewind_history_text(HostState& h);
void change_rewind_limit(HostState& h, int direction);

void start_recording(HostState& h);
void play_latest_movie(HostState& h);
void stop_movie(HostState& h);
// The word of the next frame while a movie plays (0 for the frame after its last word).
bool next_input_word(HostState& h, uint32_t& word);
void record_input_word(HostState& h, uint32_t word);

void take_screenshot(HostState& h);
bool write_png(const std::string& path, const uint8_t* rgb, int width, int height);

// Fills the persistence entries of the host's hooks; the program does this once before the host runs.
void add_persistence_hooks(HostHooks& hooks);

}  // namespace vx4k
