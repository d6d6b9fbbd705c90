#pragma once
#include <cstddef>
#include <cstdint>

namespace vx4k {

// The contract between the host and a title: constant descriptors plus a table of plain function
// pointers. Nothing is thrown across it; failures are flags, with texts written into caller
// buffers (cut to fit, always terminated). A callback a title does not offer is null.

struct InputDescriptor {
  const char* key;
  const char* label;
  int player;  // 0: cabinet input answered by any controller; 1 or 2: that player's controller
  uint32_t mask;
  int default_key;      // SDL scancode
  int default_alt_key;  // SDL scancode or -1
  int default_button;   // SDL game-controller button or -1
  int pulse_frames;     // 0: follows the control; N: a press sets the bit for N frames
};

struct DipChoice {
  const char* label;
  uint16_t value;
};

constexpr int kDipChoiceSlots = 20;

struct DipSetting {
  const char* key;
  const char* label;
  int bank;
  uint16_t mask;
  uint16_t default_value;
  int choice_count;
  DipChoice choices[kDipChoiceSlots];
};

struct InfoGadget {
  const char* key;
  const char* label;
  // Writes one line and returns nonzero, or returns 0 to hide the gadget.
  int (*text)(char* buffer, size_t capacity, int display_setting);
};

struct Adapter {
  const char* id;
  const char* title;
  const char* subtitle;
  const char* version_label;
  const char* rom_name;
  int width;
  int height;
  double aspect;
  int rotation;
  double fps;
  double sample_rate;
  int max_audio_frames;
  int dip_bank_count;
  int players;
  const InputDescriptor* inputs;
  int input_count;
  const DipSetting* dip_settings;
  int dip_setting_count;
  const InfoGadget* info_gadgets;
  int info_gadget_count;

  int (*validate_rom)(const char* path, char* error, size_t capacity);
  // A set that fails to load leaves the title that was loaded as it was.
  int (*load_rom)(const char* path, char* error, size_t capacity);
  void (*shutdown)();
  void (*reset)();
  void (*set_dip_switches)(const uint16_t* words);
  void (*set_inputs)(uint32_t bits);
  int (*run_frame)(int16_t* audio, int* frames_written, char* error, size_t capacity);
  void (*get_frame16)(uint16_t* pixels);
  void (*get_frame32)(uint32_t* pixels);
  void* (*save_state)(size_t* size);
  int (*check_state)(const void* data, size_t size, char* error, size_t capacity);
  int (*load_state)(const void* data, size_t size, char* error, size_t capacity);
  uint32_t (*fingerprint)();
  const char* core_version;
  size_t (*save_nvram)(uint8_t* buffer, size_t capacity);
  int (*load_nvram)(const uint8_t* data, size_t size);
  int (*nvram_changed)();
  void* (*capture_rewind)(size_t* size);
  int (*restore_rewind)(const void* data, size_t size, int apply);
  void (*reset_rewind)();
  const char* profile_name;
  const char* unplayable_reason;
  const char* rom_suffixes;
  // save_state in two steps, so that the host can finish a state away from its frame loop.
  // capture_state takes the state at once and returns it as an opaque capture (null on failure).
  // finish_state, which may run on any thread and needs nothing of the running machine, returns
  // the blob save_state would have returned then (null on failure), and frees the capture either way.
  void* (*capture_state)();
  void* (*finish_state)(void* capture, size_t* size);
  // capture_rewind in the same two steps: capture_rewind_body moves the rewind baseline on at
  // once, as capture_rewind does; finish_rewind gives the snapshot capture_rewind would have given.
  void* (*capture_rewind_body)();
  void* (*finish_rewind)(void* capture, size_t* size);
  // A complete check of a picked set before anything changes: every file is read, CRC-32
  // included, and the running title is left alone. On success the set stays in memory for the
  // next load_rom of the same path, which takes it instead of reading the files again;
  // release_staged_rom frees it when no load follows. The error text is as for validate_rom.
  int (*stage_rom)(const char* path, char* error, size_t capacity);
  void (*release_staged_rom)();
};

// What the program entry hands to the host.
struct FrontendApp {
  const char* app_id;
  const char* product_title;
  const char* description;
  const Adapter* adapters;
  int32_t adapter_count;
  const char* item_noun;
  const char* select_label;
};

constexpr int kMaxAdapters = 8;
constexpr int kMaxAdapterInputs = 40;
constexpr int kMaxInfoGadgets = 8;

}  // namespace vx4k
