#pragma once
#include <string>

namespace vx4k {

// The host's command line, examined left to right. Pure: no SDL, no files.

enum class FullscreenOverride { kUnset, kOn, kOff };

struct CommandLineOptions {
  std::string rom_path;
  FullscreenOverride fullscreen = FullscreenOverride::kUnset;
  int scale = 0;
  int window_width = 0;
  int window_height = 0;
  bool portable = false;
  std::string profile_path;
  std::string state_path;
  bool no_menu = false;
  int rotation = -1;
  long long frame_limit = 0;
  std::string screenshot_path;
  bool help = false;
};

// `multi_version`: --version takes its ID (handled by frontend_run); otherwise only the word is skipped.
CommandLineOptions parse_command_line(int argc, char** argv, bool multi_version);

std::string help_text(const char* program_path, const char* rom_name);

}  // namespace vx4k
