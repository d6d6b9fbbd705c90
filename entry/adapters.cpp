/*
 * Builds the constant records through which the host sees and drives the titles. A title's index
 * ties a record together: it picks the title_def entry, the input table with its count and the
 * three ROM callbacks, so those arrays must all keep the title table's order. The remaining
 * callbacks are the same in each record and act on the one running board. title_adapters is the
 * way in and builds the records on its first call.
 */
#include "entry/adapters.h"

#include "board/clocks.h"
#include "board/titles.h"
#include "base/version.h"
#include "entry/adapter_ops.h"

namespace vx4k {

namespace {

// SDL scancodes and game-controller buttons of the default bindings.
enum : int {
  // SDL scancodes stand for key positions, so on another keyboard layout the letter printed on the
  // key can differ from the name here.
  kKeyUp = 82, kKeyDown = 81, kKeyLeft = 80, kKeyRight = 79,
  kKeyZ = 29, kKeyX = 27, kKeyC = 6, kKeyV = 25, kKeyReturn = 40, kKey1 = 30,
  kKeyI = 12, kKeyK = 14, kKeyJ = 13, kKeyL = 15, kKeyF = 9, kKeyG = 10, kKeyH = 11, kKeyT = 23, kKey2 = 31,
  kKey5 = 34, kKey6 = 35, kKey9 = 38, kKeyF1 = 58, kKeyF2 = 59,
};
enum : int {
  kPadA = 0, kPadB = 1, kPadX = 2, kPadY = 3, kPadBack = 4, kPadStart = 6,
  kPadUp = 11, kPadDown = 12, kPadLeft = 13, kPadRight = 14,
};
// An empty binding has to be negative, because 0 is a real button (kPadA).
constexpr int kNone = -1;
// Goes in the last column of the two coin rows and the service coin; the other rows hold 0 there.
constexpr int kCoinPulseFrames = 5;

// P is a string literal joined to the id, so "o2_" gives "o2_p1_up" and ids stay distinct between
// titles. Each row owns one bit of the input word: player 1 has bits 0 to 7, player 2 bits 8 to
// 15, then come coins, starts and the service inputs up to bit 21. A new row needs a free bit.
// Both players name the same pad buttons, and the player column tells them apart.
#define VX4K_INPUT_ROWS(P)                                                                     \
  {P "p1_up", "P1 Up", 1, 0x00000001, kKeyUp, kNone, kPadUp, 0},                               \
  {P "p1_down", "P1 Down", 1, 0x00000002, kKeyDown, kNone, kPadDown, 0},                       \
  {P "p1_left", "P1 Left", 1, 0x00000004, kKeyLeft, kNone, kPadLeft, 0},                       \
  {P "p1_right", "P1 Right", 1, 0x00000008, kKeyRight, kNone, kPadRight, 0},                   \
  {P "p1_b1", "P1 Button A", 1, 0x00000010, kKeyZ, kNone, kPadA, 0},                           \
  {P "p1_b2", "P1 Button B", 1, 0x00000020, kKeyX, kNone, kPadB, 0},                           \
  {P "p1_b3", "P1 Button C", 1, 0x00000040, kKeyC, kNone, kPadX, 0},                           \
  {P "p1_b4", "P1 Button D", 1, 0x00000080, kKeyV, kNone, kPadY, 0},                           \
  {P "p1_start", "P1 Start", 1, 0x00040000, kKeyReturn, kKey1, kPadStart, 0},                  \
  {P "p2_up", "P2 Up", 2, 0x00000100, kKeyI, kNone, kPadUp, 0},                                \
  {P "p2_down", "P2 Down", 2, 0x00000200, kKeyK, kNone, kPadDown, 0},                          \
  {P "p2_left", "P2 Left", 2, 0x00000400, kKeyJ, kNone, kPadLeft, 0},                          \
  {P "p2_right", "P2 Right", 2, 0x00000800, kKeyL, kNone, kPadRight, 0},                       \
  {P "p2_b1", "P2 Button A", 2, 0x00001000, kKeyF, kNone, kPadA, 0},                           \
  {P "p2_b2", "P2 Button B", 2, 0x00002000, kKeyG, kNone, kPadB, 0},                           \
  {P "p2_b3", "P2 Button C", 2, 0x00004000, kKeyH, kNone, kPadX, 0},                           \
  {P "p2_b4", "P2 Button D", 2, 0x00008000, kKeyT, kNone, kPadY, 0},                           \
  {P "p2_start", "P2 Start", 2, 0x00080000, kKey2, kNone, kPadStart, 0},                       \
  {P "coin1", "Coin 1", 1, 0x00010000, kKey5, kNone, kPadBack, kCoinPulseFrames},              \
  {P "coin2", "Coin 2", 2, 0x00020000, kKey6, kNone, kPadBack, kCoinPulseFrames},              \
  {P "service1", "Service Coin", 0, 0x00100000, kKey9, kNone, kNone, kCoinPulseFrames},        \
  {P "service2", "Test Button (JAMMA)", 0, 0x00200000, kKeyF1, kNone, kNone, 0}

// Orvale II reads no DIP switches, so its test switch is an input of its own.
constexpr InputDescriptor kOrvale2Inputs[] = {
    VX4K_INPUT_ROWS("o2_"),
    {"o2_test", "Test Switch (S3)", 0, 0x00400000, kKeyF2, kNone, kNone, 0},
};
constexpr InputDescriptor kKovixInputs[] = {VX4K_INPUT_ROWS("kv_")};
constexpr InputDescriptor kLumidropInputs[] = {VX4K_INPUT_ROWS("ld_")};
#undef VX4K_INPUT_ROWS

const InputDescriptor* const kInputTables[kTitleCount] = {kOrvale2Inputs, kKovixInputs, kLumidropInputs};
// Counts are kept by hand: 22 shared rows, and one more for the test switch of the first title. A
// row added to the macro raises all three.
constexpr int kInputCounts[kTitleCount] = {23, 22, 22};
// Stops the build when a table and its count drift apart; too high a count would send the host
// past the end of the array.
static_assert(sizeof(kOrvale2Inputs) / sizeof(InputDescriptor) == 23);
static_assert(sizeof(kKovixInputs) / sizeof(InputDescriptor) == 22);

// Each setting has its own mask within bank 0, so the chosen values combine into one word: both On
// gives 0x0003, and the default is 0x0000.
constexpr DipSetting kDipSettings[] = {
    {"service_mode", "Service Mode (S2:1)", 0, 0x0001, 0x0000, 2, {{"Off", 0x0000}, {"On", 0x0001}}},
    {"special_mode", "Special Mode (S2:2)", 0, 0x0002, 0x0000, 2, {{"Off", 0x0000}, {"On", 0x0002}}},
};

const InfoGadget kInfoGadgets[] = {
    {"version", "Current Game", adapter_version_text},
    {"native", "Recompiled Code", adapter_native_text},
};

// validate_rom, stage_rom and load_rom are the only per-title callbacks: they pass the title index on.
template <int Title>
int validate_rom_of(const char* path, char* error, size_t capacity) {
  // The callback signature has no room for a title, so the index is baked into a separate function
  // for each title.
  return adapter_validate_rom(Title, path, error, capacity);
}
template <int Title>
int load_rom_of(const char* path, char* error, size_t capacity) {
  return adapter_load_rom(Title, path, error, capacity);
}
template <int Title>
int stage_rom_of(const char* path, char* error, size_t capacity) {
  return adapter_stage_rom(Title, path, error, capacity);
}
using RomCallback = int (*)(const char*, char*, size_t);
// The template argument must equal the position in the array. With two swapped, a record would
// check or load its files as another title's set.
constexpr RomCallback kValidateRom[kTitleCount] = {validate_rom_of<0>, validate_rom_of<1>, validate_rom_of<2>};
constexpr RomCallback kLoadRom[kTitleCount] = {load_rom_of<0>, load_rom_of<1>, load_rom_of<2>};
constexpr RomCallback kStageRom[kTitleCount] = {stage_rom_of<0>, stage_rom_of<1>, stage_rom_of<2>};

// The index must be below kTitleCount, as it goes into the tables unchecked. The record stores
// pointers to the static tables above, not copies, so those must live as long as the record.
Adapter build_adapter(int index) {
  const TitleDef& def = title_def(index);
  // The braces clear the fields that have no default of their own, so whatever is not assigned
  // below reads as zero or null.
  Adapter a{};
  a.id = def.id;
  a.profile_name = def.id;
  a.title = def.title;
  a.version_label = def.version_label;
  a.rom_name = def.archive_name;
  a.subtitle = "Vennox VX4000-B - SH-3 program recompiled to native code";
  a.width = kFrameWidth;
  a.height = kFrameHeight;
  a.aspect = 4.0 / 3.0;
  a.rotation = 3;
  a.fps = kFrameRate;
  a.sample_rate = kSampleRate;
  // Equals AudioFifo::kMaxDelivery, the most stereo frames one delivery can write; raise both
  // together.
  a.max_audio_frames = 4096;
  a.players = 2;
  a.core_version = VX4K_VERSION;
  // A title without switches keeps the cleared values: no bank, a null table and a count of 0.
  if (def.has_dip_switches) {
    a.dip_bank_count = 1;
    a.dip_settings = kDipSettings;
    // Must match the number of entries in kDipSettings, as the info count below must match
    // kInfoGadgets.
    a.dip_setting_count = 2;
  }
  a.inputs = kInputTables[index];
  a.input_count = kInputCounts[index];
  a.info_gadgets = kInfoGadgets;
  a.info_gadget_count = 2;
  a.validate_rom = kValidateRom[index];
  a.load_rom = kLoadRom[index];
  a.stage_rom = kStageRom[index];
  a.release_staged_rom = adapter_release_staged_rom;
  // program_entry calls the same function after the host returns, so it has to cope with a slot
  // that is already empty.
  a.shutdown = release_board;
  a.reset = adapter_reset;
  a.set_dip_switches = adapter_set_dip_switches;
  a.set_inputs = adapter_set_inputs;
  a.run_frame = adapter_run_frame;
  a.get_frame32 = adapter_get_frame32;
  a.save_state = adapter_save_state;
  // Saving can also be done in two steps: the pointer returned by the capture is what finish_state
  // takes. The rewind body and finish_rewind pair up in the same way.
  a.capture_state = adapter_capture_state;
  a.finish_state = adapter_finish_state;
  a.check_state = adapter_check_state;
  a.load_state = adapter_load_state;
  a.fingerprint = adapter_fingerprint;
  a.save_nvram = adapter_save_nvram;
  a.load_nvram = adapter_load_nvram;
  a.nvram_changed = adapter_nvram_changed;
  a.capture_rewind = adapter_capture_rewind;
  a.capture_rewind_body = adapter_capture_rewind_body;
  a.finish_rewind = adapter_finish_rewind;
  a.restore_rewind = adapter_restore_rewind;
  a.reset_rewind = adapter_reset_rewind;
  return a;
}

}  // namespace

const Adapter* title_adapters() {
  // A local static is built on the first call, not before main, and the language guarantees a
  // single construction even with several threads. The pointer stays valid until the process
  // exits.
  static const Adapter adapters[kTitleCount] = {build_adapter(0), build_adapter(1), build_adapter(2)};
  return adapters;
}

}  // namespace vx4k
