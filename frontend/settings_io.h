#pragma once
#include "frontend/settings.h"

namespace vx4k {

struct HostState;

// The host's settings against settings.ini: what they depend on, reading, writing and the resets.

SettingsContext settings_context(const HostState& h);
// Defaults, then every key of the file; the current version's ROM path follows.
void load_settings(HostState& h);
// Every key into the file object, then the file; a failure is logged and changes nothing else.
bool save_settings(HostState& h);
// Defaults for the bindings, the deadzone and the menu combination; saved, with a toast.
void restore_default_controls(HostState& h);
// Every setting back to its default except the current ROM path, applied at once and saved.
void reset_all_settings(HostState& h);

}  // namespace vx4k
