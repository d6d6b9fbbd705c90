#pragma once
#include <cstddef>
#include <string>

// The adapter layer's operations on the running title. All calls come from the host's main thread.

// Set by --interpreter or O2K_INTERPRETER; read when a title is loaded.
extern bool force_interpreter;

// Writes `text` into a caller buffer, cut to fit and always terminated.
void write_error_text(char* buffer, size_t capacity, const std::string& text);

int adapter_validate_rom(int title_index, const char* path, char* error, size_t capacity);

int adapter_version_text(char* buffer, size_t capacity, int display_setting);
int adapter_native_text(char* buffer, size_t capacity, int display_setting);

// Empties the process-wide board slot, destroying a board that is still alive.
void release_board();
