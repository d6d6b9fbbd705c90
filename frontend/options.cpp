/*
 * Turns the command line into a CommandLineOptions value and builds the usage, error and help
 * texts. Parsing goes left to right and stops at the first error, which is handed back in the
 * result's error string; nothing is printed here.
 */
#include "frontend/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vx4k {

namespace {

// Text without leading digits gives 0.
int parse_int(const char* text) { return std::atoi(text); }

// "WxH" as two decimal integers; anything else clears both.
void parse_window_size(const char* text, int& width, int& height) {
  char* end = nullptr;
  long w = std::strtol(text, &end, 10);
  // For "1280x800" the first number must stop at the 'x' and the second at the end of the text.
  // "1280x" has no second number, so both sizes become 0.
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
  for (int i = 1; i < argc && o.error.empty(); ++i) {
    const char* arg = argv[i];
    auto is = [arg](const char* name) { return std::strcmp(arg, name) == 0; };
    // The option's value is the next argument; none, or another option in its place, is an error.
    auto value = [&]() -> const char* {
      // Only a double dash counts as another option, so a negative number such as -1 is accepted
      // as a value.
      if (i + 1 >= argc || std::strncmp(argv[i + 1], "--", 2) == 0) {
        o.error = std::string("option ") + arg + " needs a value";
        return nullptr;
      }
      // Advances the loop's own index, so the value is not read again as an option or a ROM path.
      return argv[++i];
    };
    if (is("--rom")) {
      if (const char* path = value()) {
        o.rom_path = path;
        rom_given = true;
      }
    } else if (is("--fullscreen")) {
      o.fullscreen = FullscreenOverride::kOn;
    } else if (is("--windowed")) {
      o.fullscreen = FullscreenOverride::kOff;
    } else if (is("--scale")) {
      if (const char* n = value()) o.scale = parse_int(n);
    } else if (is("--window")) {
      if (const char* size = value()) parse_window_size(size, o.window_width, o.window_height);
    } else if (is("--portable")) {
      o.portable = true;
    } else if (is("--profile")) {
      if (const char* path = value()) o.profile_path = path;
    } else if (is("--state")) {
      if (const char* path = value()) o.state_path = path;
    } else if (is("--no-menu")) {
      o.no_menu = true;
    } else if (is("--rotate")) {
      if (const char* text = value()) {
        int n = parse_int(text);
        // Keeps the low two bits, so 5 quarter turns become 1; a negative number leaves the
        // rotation at its default.
        if (n >= 0) o.rotation = n & 3;
      }
    } else if (is("--frames")) {
      if (const char* n = value()) o.frame_limit = std::atoll(n);
    } else if (is("--screenshot")) {
      if (const char* path = value()) o.screenshot_path = path;
    } else if (is("--help") || is("-h")) {
      o.help = true;
      // Returns at once, so mistakes later on the line cannot replace the help with an error.
      return o;
    } else if (is("--version")) {
      // With a single version only the word is there to skip; with several it names one.
      if (multi_version && value()) o.version_given = true;
    } else if (arg[0] == '-') {
      // Reached only after all known options have been compared; a lone "-" ends up here too.
      o.error = std::string("unknown option ") + arg;
    } else if (!rom_given) {
      // The first plain argument is the ROM path unless --rom came earlier; further ones are
      // dropped without an error. A later --rom still replaces it.
      o.rom_path = arg;
      rom_given = true;
    }
  }
  return o;
}

std::string usage_line(const char* program_path) {
  return std::string("Usage: ") + program_path + " [options] [ROM path]\n";
}

std::string command_line_error_text(const char* program_path, const std::string& error) {
  return std::string(program_path) + ": " + error + "\n" + usage_line(program_path) + "Run " + program_path +
         " --help for the list of options.\n";
}

std::string help_text(const char* program_path, const char* rom_name) {
  char buffer[2048];
  // The size limit cuts the text short if rom_name is very long. The usage line is added outside
  // the buffer, so the program path takes no room from it.
  std::snprintf(buffer, sizeof buffer,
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
                rom_name);
  return usage_line(program_path) + buffer;
}

}  // namespace vx4k
