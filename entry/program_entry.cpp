/*
 * Starts the program: settles the interpreter flag, describes the application, installs the hooks
 * and runs the frontend until it returns.
 */
#include "entry/program_entry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/version.h"
#include "entry/adapter_ops.h"
#include "entry/adapters.h"
#include "frontend/host_hooks.h"
#include "frontend/host_main.h"
#include "persist/persistence.h"
#include "ui/pages.h"

namespace vx4k {

const char* const kEntryBanner =
    "Orvale II and Kovix Recomp " VX4K_VERSION "\n"
    "  --interpreter     run the SH-3 program on the interpreter instead of the recompiled code\n";

namespace {

const char* const kDescription =
    "Orvale II, Kovix and Lumidrop: Kovix Aftermere  (Vennox / Tolmar, VX4000-B: SH-3, EP1C12, YMZ770)\n"
    "Version " VX4K_VERSION ".\n"
    "The game's SH-3 program is recompiled to native code as it runs, compiled in memory by TinyCC.\n"
    "The EP1C12 blitter, YMZ770, NAND flash and RTC9701 are emulated. "
    "Requires your own MAME ROM sets; no game data is distributed.\n"
    "\n"
    "Credits and licences: built with SDL2 (zlib licence), TinyCC (LGPL), zlib (zlib licence) and "
    "libzip (BSD licence). The MPEG audio tables are the published ones of ISO/IEC 11172-3 and 13818-3.";

}  // namespace

// Kept arguments slide down over removed ones in their old order, and argv[0] is never examined. A
// help option stays in the list, so the frontend receives it too.
int strip_entry_arguments(int argc, char** argv, bool& interpreter_requested) {
  int kept = argc > 0 ? 1 : 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--interpreter") == 0) {
      interpreter_requested = true;
      continue;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kEntryBanner, stdout);
    }
    argv[kept++] = argv[i];
  }
  // Keeps the list null-terminated after a removal: from 3 arguments with one removed, argv[2]
  // becomes null.
  if (kept < argc) argv[kept] = nullptr;
  return kept;
}

// Only the first character counts: "01" leaves the setting off, while "no" turns it on.
bool interpreter_from_environment(const char* value) { return value && value[0] != '\0' && value[0] != '0'; }

int program_entry(int argc, char** argv) {
  bool interpreter_requested = false;
  argc = strip_entry_arguments(argc, argv, interpreter_requested);
  // Either source can switch the flag on and neither switches it off. It must be set before the
  // frontend runs, since loading a title reads it.
  if (interpreter_requested) force_interpreter = true;
  if (interpreter_from_environment(std::getenv("O2K_INTERPRETER"))) force_interpreter = true;

  FrontendApp app{};
  app.app_id = "orvale2";
  app.product_title = "Orvale II and Kovix Recomp";
  app.description = kDescription;
  app.adapters = title_adapters();
  // Must equal the length of the array from title_adapters.
  app.adapter_count = 3;
  app.item_noun = "Game";
  app.select_label = "Select Game";

  HostHooks hooks;
  add_persistence_hooks(hooks);
  install_ui_hooks(hooks);
  install_host_hooks(hooks);
  int result = frontend_run(&app, argc, argv);
  // Destroys a board still alive here, before static objects are torn down at exit.
  release_board();
  return result;
}

}  // namespace vx4k
