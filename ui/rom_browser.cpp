// The ROM browser page, what happens to a path picked in it or dropped on the window, and the search
// for a ROM set at start-up.
#include <SDL.h>

#include <cstdlib>

#include "frontend/log.h"
#include "ui/menu.h"
#include "ui/pages.h"
#include "ui/rom_listing.h"
#include "ui/rom_select.h"

namespace vx4k {

namespace {

int target_version(HostState& h) {
  const int target = ui_state(h).browser_target;
  return several_versions(h) && target >= 0 && target < h.app->adapter_count ? target : h.selected;
}

// The record of a version: the private copy for the current one, the application's for the others.
const Adapter& version_adapter(const HostState& h, int version) {
  if (!h.app || version == h.selected || version < 0 || version >= h.app->adapter_count) return h.adapter;
  return h.app->adapters[version];
}

std::string executable_folder() {
  char* base = SDL_GetBasePath();
  std::string folder = base ? base : "";
  SDL_free(base);
  return folder;
}

// A new listing starts at its first row; the highlight jumps there instead of gliding from the old one.
void show_listing(HostState& h, std::vector<FolderEntry> entries, bool drive_mode) {
  UiState& ui = ui_state(h);
  ui.listing = std::move(entries);
  ui.listing_loaded = true;
  ui.drive_mode = drive_mode;
  ui.cursor[kPageRomBrowser] = 0;
  ui.scroll[kPageRomBrowser] = 0;
  ui.highlight_y = -1;
}

// A folder that cannot be listed still becomes the current one, so that going up from it works.
void open_folder(HostState& h, const std::string& folder) {
  auto entries = list_for_browser(folder);
  h.settings.browse_dir = folder;
  if (!entries) show_toast(h, "Cannot open %s", folder.c_str());
  show_listing(h, entries ? std::move(*entries) : std::vector<FolderEntry>{}, false);
}

void open_drives(HostState& h) { show_listing(h, list_drives(), true); }

void open_start_folder(HostState& h) {
  const std::string folder = browser_start_folder(h.settings.browse_dir, h.rom_path, home_folder());
  if (folder.empty()) {
    open_drives(h);
  } else {
    open_folder(h, folder);
  }
}

void go_up(HostState& h) {
  const std::string above = folder_above(h.settings.browse_dir);
  if (above.empty()) {
    open_drives(h);
  } else {
    open_folder(h, above);
  }
}

// Rows far from the highlight are counted but neither drawn nor given texts, so that a folder of
// thousands of files costs little per frame.
bool row_needed(HostState& h) {
  const UiState& ui = ui_state(h);
  const PageLayout l = page_layout(h.video.ui_scale, h.video.output_width, h.video.output_height);
  const int row = ui.item_count;
  const int scroll = ui.scroll[kPageRomBrowser];
  return row == ui.cursor[kPageRomBrowser] || (row >= scroll && row < scroll + l.visible_rows);
}

enum class BrowserAction { none, up, use_file, use_folder, toggle, open_entry };

}  // namespace

void page_rom_browser(HostState& h) {
  UiState& ui = ui_state(h);
  if (!ui.listing_loaded && !ui.drive_mode) open_start_folder(h);
  const int target = target_version(h);
  const Adapter& adapter = version_adapter(h, target);
  const char* rom_name = adapter.rom_name ? adapter.rom_name : "";
  const std::string& folder = h.settings.browse_dir;

  std::string title = "ROM Selection";
  if (several_versions(h)) title = std::string("ROM: ") + (adapter.title ? adapter.title : "");
  page_header(h, title.c_str(), ui.drive_mode ? "Drives and locations" : folder.c_str());

  BrowserAction action = BrowserAction::none;
  size_t chosen = 0;
  if (item(h, ui.drive_mode ? "(locations)" : ".. (parent folder)", nullptr, nullptr, "Go up one level.") &&
      !ui.drive_mode) {
    action = BrowserAction::up;
  }
  std::string rom_file;
  if (!ui.drive_mode) {
    if (holds_file_named(ui.listing, rom_name)) {
      rom_file = join_path(folder, rom_name).value_or(std::string());
      if (item(h, "Use this folder's ROM", rom_name, nullptr, rom_file.c_str())) action = BrowserAction::use_file;
    }
    if (item(h, "Use this folder", "unzipped set", nullptr,
             "Use the ROM files in this folder (an unzipped MAME set).")) {
      action = BrowserAction::use_folder;
    }
  }
  int delta = 0;
  const char* shown = ui.all_files ? "All files" : adapter.rom_suffixes ? "Game files" : "ZIP archives";
  if (item(h, "Show", shown, &delta, "Toggle between the game's file types and every file.") || delta != 0) {
    action = BrowserAction::toggle;
  }

  const GameFileFilter filter(rom_name, adapter.rom_suffixes, ui.all_files);
  for (size_t i = 0; i < ui.listing.size(); ++i) {
    const FolderEntry& entry = ui.listing[i];
    if (!filter.shown(entry)) continue;
    bool activated;
    if (row_needed(h)) {
      const std::string path = ui.drive_mode ? entry.name : join_path(folder, entry.name).value_or(entry.name);
      activated = item(h, entry_label(entry).c_str(), filter.value(entry), nullptr, path.c_str());
    } else {
      activated = item(h, "", nullptr, nullptr, nullptr);
    }
    if (activated) {
      action = BrowserAction::open_entry;
      chosen = i;
    }
  }
  page_footer(h);

  // Acting after the rows: a new listing must not replace the one the rows were drawn from.
  switch (action) {
    case BrowserAction::none: break;
    case BrowserAction::up: go_up(h); break;
    case BrowserAction::use_file: offer_rom_path(h, rom_file); break;
    case BrowserAction::use_folder: offer_rom_path(h, folder); break;
    case BrowserAction::toggle: ui.all_files = !ui.all_files; break;
    case BrowserAction::open_entry: {
      const FolderEntry entry = ui.listing[chosen];
      auto path = ui.drive_mode ? std::optional<std::string>(entry.name) : join_path(folder, entry.name);
      if (!path) {
        show_toast(h, "Cannot open %s", entry.name.c_str());
      } else if (entry.is_folder) {
        open_folder(h, *path);
      } else {
        offer_rom_path(h, *path);
      }
      break;
    }
  }
  if (action == BrowserAction::none && page_back(h)) {
    free_browser(h);
    save_settings(h);
    pop_page(h);
  }
}

void free_browser(HostState& h) {
  // At shutdown the interface state may already be gone with the font.
  if (!h.ui) return;
  UiState& ui = *h.ui;
  ui.listing = {};
  ui.listing_loaded = false;
  ui.drive_mode = false;
}

std::string rom_error_text(const std::string& file, const std::string& reason, const std::string& rom_name) {
  // A reason that starts with the file's name already says which file it is about.
  const bool names_file = reason.rfind(file + ": ", 0) == 0;
  return (names_file ? reason : file + "\n\n" + reason) + "\n\nExpected: " + rom_name + " (MAME set, unmodified).";
}

void offer_rom_path(HostState& h, const std::string& path) {
  UiState& ui = ui_state(h);
  const int target = target_version(h);
  const Adapter& adapter = version_adapter(h, target);
  const std::string name = file_name(path);
  // The whole set is read and checked before anything is asked or changed, so that a damaged
  // archive never costs the game that runs. The set read stays in memory for the activation.
  const auto check = adapter.stage_rom ? adapter.stage_rom : adapter.validate_rom;
  char reason[512] = "";
  if (!check || !check(path.c_str(), reason, sizeof reason)) {
    show_error(h, "ROM not usable", "%s",
               rom_error_text(name, reason, adapter.rom_name ? adapter.rom_name : "").c_str());
    return;
  }
  if (target == h.selected) {
    if (h.loop.game_running) {
      ui.pending_rom_path = path;
      ask_confirm(h, kConfirmSwitchRom, 0, "Switch to %s? The current game will end.", name.c_str());
      return;
    }
    if (!activate_rom(h, path)) {
      show_error(h, "ROM not usable", "%s", h.status.c_str());
      return;
    }
    save_settings(h);
    // The version pages below the browser show this version's state too.
    refresh_rom_states(h);
    show_toast(h, "ROM ready: %s", name.c_str());
  } else {
    h.versions.rom_paths[target] = path;
    save_settings(h);
    refresh_rom_states(h);
    show_toast(h, "%s: %s ready", adapter.title ? adapter.title : "", name.c_str());
    if (ui.browser_selects_version) {
      // Picked for a title chosen in the version selection: that title is the one wanted now,
      // and its activation takes the set just read.
      free_browser(h);
      if (h.menu.top() == kPageRomBrowser) pop_page(h);
      choose_version(h, target);
      return;
    }
    // Kept only as a path: the set is read again when the version is switched to.
    if (adapter.release_staged_rom) adapter.release_staged_rom();
  }
  free_browser(h);
  // A file dropped while another page was on top has no browser page to leave.
  if (h.menu.top() == kPageRomBrowser) pop_page(h);
}

void find_rom(HostState& h, int version, std::string& path) {
  if (!path.empty() && (is_file(path) || is_folder(path))) return;
  const Adapter& adapter = version_adapter(h, version);
  if (!adapter.rom_name || !adapter.rom_name[0]) return;
  RomSearchRoots roots;
  roots.executable_folder = executable_folder();
  roots.data_folder = h.paths.folder;
  roots.home = home_folder();
  const char* appimage = std::getenv("APPIMAGE");
  roots.appimage = appimage ? appimage : "";
  const std::string found = search_rom(roots, adapter.rom_name);
  if (found.empty()) return;
  path = absolute_path(found);
  log_line("found %s at %s", adapter.rom_name, path.c_str());
}

}  // namespace vx4k
