#include "frontend/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vx4k {

namespace {

int parse_int(const char* text) { return std::atoi(text); }

// "WxH" as two decimal integers; anything else clears both.
void parse_window_size(const char* text, int& width, int& height) {
  char* end = nullptr;
  long w = std::strtol(text, &end, 10);
  bool ok = end != text && *end == 'x';
  const char* second = ok ? end + 1 : text;
  long h = ok ? std::strtol(second, &end, 10) : 0;
  ok = ok && end != second && *end == '\0';
  width = ok ? static_cast<int>(w) : 0;
  height = ok ? static_cast<int>(h) : 0;
}

}  // namespace

CommandLineOptions parse_command_line(int argc, char** argv, bool multi_version) {
  CommandLineOptions o;
  bool rom_given = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    bool has_value = i + 1 < argc;
    auto is = [arg](const char* name) { return std::strcmp(arg, name) == 0; };
    if (is("--rom")) {
      if (has_value) {
        o.rom_path = argv[++i];
        rom_given = true;
      }
    } else if (is("--fullscreen")) {
      o.fullscreen = FullscreenOverride::kOn;
    } else if (is("--windowed")) {
      o.fullscreen = FullscreenOverride::kOff;
    } else if (is("--scale")) {
      if (has_value) o.scale = parse_int(argv[++i]);
    } else if (is("--window")) {
      if (has_value) parse_window_size(argv[++i], o.window_width, o.window_height);
    } else if (is("--portable")) {
      o.portable = true;
    } else if (is("--profile")) {
      if (has_value) o.profile_path = argv[++i];
    } else if (is("--state")) {
      if (has_value) o.state_path = argv[++i];
    } else if (is("--no-menu")) {
      o.no_menu = true;
    } else if (is("--rotate")) {
      if (has_value) {
        int n = parse_int(argv[++i]);
        if (n >= 0) o.rotation = n & 3;
      }
    } else if (is("--frames")) {
      if (has_value) o.frame_limit = std::atoll(argv[++i]);
    } else if (is("--screenshot")) {
      if (has_value) o.screenshot_path = argv[++i];
    } else if (is("--help") || is("-h")) {
      o.help = true;
      return o;
    } else if (is("--version")) {
      if (multi_version && has_value) ++i;
    } else if (arg[0] == '-') {
      continue;
    } else if (!rom_given) {
      o.rom_path = arg;
      rom_given = true;
    }
  }
  return o;
}

std::string help_text(const char* program_path, const char* rom_name) {
  char buffer[2048];
  std::snprintf(buffer, sizeof buffer,
                "%s\n"
                "  --rom PATH        ROM archive (%s)\n"
                "  --fullscreen      start fullscreen\n"
                "  --windowed        start in a window\n"
                "  --scale N         window size multiple\n"
                "  --window WxH      exact window size (e.g. 1280x800 to preview Steam Deck)\n"
                "  --portable        keep settings and saves beside the executable\n"
                "  --state FILE      load a save-state file at start\n"
                "  --no-menu         start the game immediately\n"
                "  --rotate N        picture rotation in quarter turns (0-3; default: original)\n"
                "  --frames N        quit after N frames (automated checks)\n"
                "  --screenshot FILE write a PNG of the last frame at exit\n"
                "  --profile FILE    use this game profile (JSON) instead of profiles/<id>.json\n",
                program_path, rom_name);
  return buffer;
}

}  // namespace vx4k
