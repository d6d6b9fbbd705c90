/*
 * Holds the global state record and the two ways into the host, one for an application with
 * several versions and one for a single adapter. Both reset the record and copy the adapter into
 * it before host_main parses the options, since the help text reads from it.
 */
#include "frontend/host.h"

#include <cstdio>
#include <cstring>

HostState host;

bool app_record_valid(const FrontendApp* app) {
  if (!app || app->adapter_count < 1 || app->adapter_count > kMaxAdapters || !app->adapters) return false;
  for (int i = 0; i < app->adapter_count; ++i) {
    const Adapter& a = app->adapters[i];
    if (a.input_count > kMaxAdapterInputs || a.info_gadget_count > kMaxInfoGadgets) return false;
  }
  return true;
}

int version_from_command_line(const FrontendApp& app, int argc, char** argv) {
  int chosen = 0;
  // The bound leaves out a --version with no value after it. An unknown ID changes nothing, so the
  // first version stays the default, and of several valid ones the last wins.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--version") != 0) continue;
    for (int k = 0; k < app.adapter_count; ++k) {
      if (app.adapters[k].id && std::strcmp(app.adapters[k].id, argv[i + 1]) == 0) chosen = k;
    }
  }
  return chosen;
}

std::string host_help_text(const char* program_path) {
  std::string text = help_text(program_path, host.adapter.rom_name ? host.adapter.rom_name : "");
  if (host.app) {
    text += "  --version ID      start with this version:";
    for (int i = 0; i < host.app->adapter_count; ++i) {
      text += " ";
      text += host.app->adapters[i].id;
    }
    text += "\n                    (--rom then sets that version's ROM)\n";
  }
  return text;
}

int frontend_run(const FrontendApp* app, int argc, char** argv) {
  // Reset before validation, so nothing from an earlier run remains even when the record is
  // refused.
  host = HostState{};
  if (!app_record_valid(app)) return 1;
  host.app = app;
  host.selected = version_from_command_line(*app, argc, argv);
  host.adapter = app->adapters[host.selected];
  return host_main(argc, argv);
}

int frontend_run_single(const Adapter* adapter, int argc, char** argv) {
  host = HostState{};
  host.adapter = *adapter;
  return host_main(argc, argv);
}

int host_main(int argc, char** argv) {
  // Whether an application record is present tells the parser which mode it is in.
  host.options = parse_command_line(argc, argv, host.app != nullptr);
  if (host.options.help) {
    std::fputs(host_help_text(argc > 0 ? argv[0] : "").c_str(), stdout);
    return 0;
  }
  std::fputs("the game host cannot start: this build has no SDL frontend yet\n", stderr);
  return 1;
}
