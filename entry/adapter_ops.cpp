#include "entry/adapter_ops.h"

#include <cstdio>
#include <cstring>

#include "board/romset.h"

bool force_interpreter = false;

namespace {

// Process-wide adapter state: the host runs one title at a time.
struct AdapterState {
  bool loaded = false;
  int loaded_title = 0;
};
AdapterState adapter_state;

}  // namespace

void write_error_text(char* buffer, size_t capacity, const std::string& text) {
  if (!buffer || capacity == 0) return;
  std::snprintf(buffer, capacity, "%s", text.c_str());
}

int adapter_validate_rom(int title_index, const char* path, char* error, size_t capacity) {
  std::string message;
  const TitleDef* other = nullptr;
  if (check_set(title_index, path ? path : "", message, &other)) return 1;
  write_error_text(error, capacity, message);
  return 0;
}

int adapter_version_text(char* buffer, size_t capacity, int) {
  if (!adapter_state.loaded) return 0;
  write_error_text(buffer, capacity, title_def(adapter_state.loaded_title).title);
  return 1;
}

int adapter_native_text(char* buffer, size_t capacity, int) {
  if (!adapter_state.loaded) return 0;
  write_error_text(buffer, capacity, "SH-3: interpreter");
  return 1;
}

void release_board() { adapter_state.loaded = false; }
