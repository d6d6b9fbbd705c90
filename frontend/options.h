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
  bool version_given = false;  // --version with an ID, several versions offered
  std::string error;           // an unknown option or a missing value; parsing stops there
};

// `multi_version`: --version takes its ID (handled by frontend_run); otherwise only the word is skipped.
CommandLineOptions parse_command_line(int argc, char** argv, bool multi_version);

// "Usage: PROGRAM [options] [ROM path]", the help's first line.
std::string usage_line(const char* program_path);
std::string help_text(const char* program_path, const char* rom_name);
// What goes to standard error for a command line the program cannot follow: the error, the usage
// line and where to find the options.
std::string command_line_error_text(const char* program_path, const std::string& error);

}  // namespace vx4k
