#include "test_adapter.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace vx4k {

namespace {

TestAdapterLog adapter_log;
// Affects fingerprint alone; run_frame and get_frame32 work whether or not a set was loaded.
bool loaded = false;

const InputDescriptor kInputs[] = {
    {"tt_p1_up", "P1 Up", 1, 0x00000001, 82, -1, 11, 0},
    {"tt_p1_b1", "P1 Button A", 1, 0x00000010, 29, -1, 0, 0},
    {"tt_p1_start", "P1 Start", 1, 0x00040000, 40, 30, 6, 0},
    {"tt_p2_b1", "P2 Button A", 2, 0x00001000, 9, -1, 0, 0},
    {"tt_coin1", "Coin 1", 1, 0x00010000, 34, -1, 4, 5},
    {"tt_service1", "Service Coin", 0, 0x00100000, 38, -1, -1, 5},
    {"tt_test", "Test Switch (S3)", 0, 0x00400000, 59, -1, -1, 0},
};

const DipSetting kDips[] = {
    {"service_mode", "Service Mode (S2:1)", 0, 0x0001, 0x0000, 2, {{"Off", 0x0000}, {"On", 0x0001}}},
};

int frame_text(char* buffer, size_t capacity, int) {
  std::snprintf(buffer, capacity, "frame %d", adapter_log.frames);
  return 1;
}

const InfoGadget kGadgets[] = {{"frame", "Frame Counter", frame_text}};

int validate(const char* path, char* error, size_t capacity) {
  if (path && path[0]) return 1;
  std::snprintf(error, capacity, "no path");
  return 0;
}

// A path naming a damaged set passes the quick check and fails the complete one, as an archive
// whose directory is whole but whose data is not.
bool damaged(const char* path, char* error, size_t capacity) {
  // Null is not reported as damage, so the callers go on to validate, which writes "no path". The
  // whole path is searched, so a folder named "damaged" counts too.
  if (!path || !std::strstr(path, "damaged")) return false;
  const char* name = std::strrchr(path, '/');
  std::snprintf(error, capacity, "%s: prg.bin is damaged (the archive entry cannot be read)", name ? name + 1 : path);
  return true;
}

int stage(const char* path, char* error, size_t capacity) {
  ++adapter_log.stage_calls;
  // Cleared before the checks, so a failed attempt also drops the set staged earlier.
  adapter_log.staged_path.clear();
  if (damaged(path, error, capacity) || !validate(path, error, capacity)) return 0;
  adapter_log.staged_path = path;
  return 1;
}

void release_staged() {
  ++adapter_log.release_calls;
  adapter_log.staged_path.clear();
}

// Like the board's: a set that fails leaves the loaded one as it was.
int load(const char* path, char* error, size_t capacity) {
  ++adapter_log.load_calls;
  // A staged set serves one load and only for the identical path; a load of another path discards
  // it. A match skips both checks, as stage has already made them. The test for empty keeps a null
  // path, compared as "", from matching when nothing is staged.
  const bool staged = !adapter_log.staged_path.empty() && adapter_log.staged_path == (path ? path : "");
  adapter_log.staged_path.clear();
  if (!staged && (damaged(path, error, capacity) || !validate(path, error, capacity))) return 0;
  if (staged) ++adapter_log.loads_from_stage;
  loaded = true;
  return 1;
}

void shutdown() {
  ++adapter_log.shutdown_calls;
  loaded = false;
}

// Only counts the call: the frame counter, and with it the picture and the sound, runs on.
void reset() { ++adapter_log.reset_calls; }
void set_dips(const uint16_t* words) { adapter_log.dip_word0 = words[0]; }
void set_inputs(uint32_t bits) { adapter_log.inputs.push_back(bits); }

int run_frame(int16_t* audio, int* written, char* error, size_t capacity) {
  adapter_log.frame_ticks.push_back(SDL_GetPerformanceCounter());
  // The tick is already recorded but the frame counter stays, so each later call fails again until
  // the log is changed. With fail_at_frame at 3 and frames starting from 0, three calls succeed,
  // the fourth fails, and four ticks are stored.
  if (adapter_log.frames == adapter_log.fail_at_frame) {
    std::snprintf(error, capacity, "test stop");
    return 1;
  }
  // The phase advances by 266 samples a frame, so the tone joins smoothly between frames when
  // audio_frames is 266. The buffer needs room for two values per audio frame, left and right.
  for (int i = 0; i < adapter_log.audio_frames; ++i) {
    int16_t s = static_cast<int16_t>(8000 * std::sin((adapter_log.frames * 266 + i) * 0.1));
    audio[2 * i] = s;
    audio[2 * i + 1] = s;
  }
  if (written) *written = adapter_log.audio_frames;
  ++adapter_log.frames;
  return 0;
}

// Quadrants in four colours with a white block in the top-left corner, so any turn of the
// picture is visible; a bar moves with the frame count.
void get_frame32(uint32_t* pixels) {
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      uint32_t colour = y < 120 ? (x < 160 ? 0xF80000u : 0x00F800u) : (x < 160 ? 0x0000F8u : 0xF8F800u);
      // Order decides what is seen: the white block covers its quadrant and the black bar covers
      // both. The bar is one column wide and returns to column 0 at frame 320.
      if (x < 40 && y < 40) colour = 0xF8F8F8u;
      if (x == (adapter_log.frames % 320)) colour = 0x000000u;
      pixels[y * 320 + x] = colour;
    }
  }
}

uint32_t fingerprint() { return loaded ? 0x1234ABCDu : 0; }

}  // namespace

TestAdapterLog& test_adapter_log() { return adapter_log; }

// Members not set here keep their defaults from the empty initialiser. The record points only to
// static tables, functions and literals, so the returned copy stays valid.
Adapter make_test_adapter() {
  Adapter a{};
  a.id = "testgame";
  a.title = "Test Game";
  a.subtitle = "A host test title";
  a.version_label = "Test Game (test)";
  a.rom_name = "testgame.zip";
  a.width = 320;
  a.height = 240;
  a.aspect = 4.0 / 3.0;
  a.rotation = 0;
  a.fps = 60.024;
  a.sample_rate = 16000.0;
  a.max_audio_frames = 4096;
  a.dip_bank_count = 1;
  a.players = 2;
  a.inputs = kInputs;
  a.input_count = static_cast<int>(std::size(kInputs));
  a.dip_settings = kDips;
  // Written by hand, unlike input_count, so it must change together with kDips.
  a.dip_setting_count = 1;
  a.info_gadgets = kGadgets;
  a.info_gadget_count = 1;
  a.validate_rom = validate;
  a.load_rom = load;
  a.stage_rom = stage;
  a.release_staged_rom = release_staged;
  a.shutdown = shutdown;
  a.reset = reset;
  a.set_dip_switches = set_dips;
  a.set_inputs = set_inputs;
  a.run_frame = run_frame;
  a.get_frame32 = get_frame32;
  a.fingerprint = fingerprint;
  a.core_version = "0.1.0";
  a.profile_name = "testgame";
  return a;
}

}  // namespace vx4k
