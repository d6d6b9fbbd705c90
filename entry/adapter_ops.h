#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace vx4k {

// The adapter callbacks for the VX4000-B board: they own the one board of the running title and
// turn the host's calls into board operations. All calls come from the host's main thread, and
// none throws: a failure inside one (memory running out) is logged and gives the callback's
// failure result; one that leaves the machine half changed also unloads the board, and the
// next run_frame stops the game.

class Board;

// Set by --interpreter or O2K_INTERPRETER; read when a title is loaded.
extern bool force_interpreter;

// Writes `text` into a caller buffer, cut to fit and always terminated.
void write_error_text(char* buffer, size_t capacity, const char* text);

int adapter_validate_rom(int title_index, const char* path, char* error, size_t capacity);
// Reads and checks the whole set (every file, CRC-32 included) without touching the running
// title, and holds it for the next load_rom of the same title and path.
int adapter_stage_rom(int title_index, const char* path, char* error, size_t capacity);
void adapter_release_staged_rom();
// A set that fails to load leaves the loaded title as it was.
int adapter_load_rom(int title_index, const char* path, char* error, size_t capacity);
void adapter_reset();
void adapter_set_dip_switches(const uint16_t* words);
void adapter_set_inputs(uint32_t bits);
int adapter_run_frame(int16_t* audio, int* frames_written, char* error, size_t capacity);
void adapter_get_frame32(uint32_t* pixels);
void* adapter_save_state(size_t* size);
void* adapter_capture_state();
void* adapter_finish_state(void* capture, size_t* size);
int adapter_check_state(const void* data, size_t size, char* error, size_t capacity);
int adapter_load_state(const void* data, size_t size, char* error, size_t capacity);
uint32_t adapter_fingerprint();
size_t adapter_save_nvram(uint8_t* buffer, size_t capacity);
int adapter_load_nvram(const uint8_t* data, size_t size);
int adapter_nvram_changed();
void* adapter_capture_rewind(size_t* size);
void* adapter_capture_rewind_body();
void* adapter_finish_rewind(void* capture, size_t* size);
int adapter_restore_rewind(const void* data, size_t size, int apply);
void adapter_reset_rewind();

int adapter_version_text(char* buffer, size_t capacity, int display_setting);
int adapter_native_text(char* buffer, size_t capacity, int display_setting);

// The running board, or null: for the headless runner and tests.
Board* adapter_board();
// Empties the process-wide board slot, destroying a board that is still alive.
void release_board();

}  // namespace vx4k
