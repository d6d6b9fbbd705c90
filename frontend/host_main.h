#pragma once
#include <string>

#include "base/adapter.h"
#include "frontend/profile.h"

namespace vx4k {

// Start-up and shutdown of the host around its main loop.

// Validates the application record, picks the version from --version and runs the host.
int frontend_run(const FrontendApp* app, int argc, char** argv);
// The host with one adapter and no application record.
int frontend_run_single(const Adapter* adapter, int argc, char** argv);
// 0 on normal exit and after --help; 1 when the host cannot start.
int host_main(int argc, char** argv);

struct HostState;
// Makes version `index` the selected one: its record over the private copy, and its profile found
// and applied afresh (an explicit --profile belongs to the version the program started with).
void use_version(HostState& h, int index);
// The profile a version would run with (the current one's as applied); not loaded when it has none.
Profile version_profile(const HostState& h, int index);

bool app_record_valid(const FrontendApp* app);
int version_from_command_line(const FrontendApp& app, int argc, char** argv);
// The help text, with the --version list in multi-version mode.
std::string host_help_text(const char* program_path);

}  // namespace vx4k
