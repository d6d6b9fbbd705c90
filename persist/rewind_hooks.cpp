/*
 * Connects the host's settings, adapter and frame counter to the RewindHistory in PersistState.
 */
#include <algorithm>
#include <cstdio>
#include <string>

#include "persist/persistence.h"

namespace vx4k {

void reset_history(HostState& h) {
  persist_state(h).rewind.reset(h.adapter, h.settings.rewind != 0, h.settings.rewind_mb);
}

void capture_rewind(HostState& h) {
  RewindHistory& history = persist_state(h).rewind;
  // The limit follows the setting at once; this capture trims the history to it.
  history.set_budget_mb(h.settings.rewind_mb);
  history.capture(h.adapter, h.loop.frames_since_start);
}

bool step_back(HostState& h) { return persist_state(h).rewind.step_back(h.adapter); }

std::string rewind_history_text(HostState& h) {
  RewindHistory& history = persist_state(h).rewind;
  // Each entry stands for four frames: 150 entries at 60 fps are 10 seconds. An adapter without a
  // frame rate gives 0 rather than a division by zero.
  double seconds = h.adapter.fps > 0 ? static_cast<double>(history.count()) * 4 / h.adapter.fps : 0;
  char text[64];
  std::snprintf(text, sizeof text, "%.1f s, %.1f MB", seconds, static_cast<double>(history.total_bytes()) / (1 << 20));
  return text;
}

// The clamp holds the ends, so a step up from 512 stays at 512. A lowered limit frees nothing
// here; the oldest entries go when the next snapshot is added.
void change_rewind_limit(HostState& h, int direction) {
  constexpr int kStepMb = 16, kLeastMb = 16, kMostMb = 512;
  h.settings.rewind_mb = std::clamp(h.settings.rewind_mb + (direction < 0 ? -kStepMb : kStepMb), kLeastMb, kMostMb);
  persist_state(h).rewind.set_budget_mb(h.settings.rewind_mb);
}

}  // namespace vx4k
