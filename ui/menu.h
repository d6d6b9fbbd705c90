// The menu's immediate-mode machinery: a page draws itself every window frame by calling
// page_header, then one item per row, then page_footer, and acts on what item returns. Everything a
// page shows is read anew from the host state each frame; pages keep no state but their cursor and
// scroll offset, which live in UiState by page id.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/draw.h"
#include "frontend/host_state.h"
#include "frontend/menu.h"
#include "frontend/messages.h"
#include "frontend/settings_io.h"
#include "frontend/video.h"
#include "frontend/platform/files.h"
#include "ui/font.h"
#include "ui/rom_select.h"

namespace vx4k {

constexpr int kPageCount = 20;

// The interface's own part of the host state; the host owns it through HostState::ui.
struct UiState {
  Font font;
  std::array<int, kPageCount> cursor{};
  std::array<int, kPageCount> scroll{};
  // Rows drawn so far by the page being drawn, and whether it is the top page.
  int item_count = 0;
  bool drawing_top = false;
  int page = 0;  // id of the page being drawn
  // Rows each page drew in its last frame, for the mouse and the highlight before its rows come.
  std::array<int, kPageCount> row_count{};
  bool highlight_drawn = false;
  // The stack as last drawn; a change restarts the highlight (and a new question starts on "No").
  uint64_t seen_opened_at = 0;
  int seen_depth = -1;
  int seen_top = -1;
  std::array<int, kMenuStackDepth> seen_stack{};
  // Whether each row drawn so far can be chosen, and the row the page would rather start on, for
  // the cursor of a page that has just come up (settled_cursor).
  std::vector<bool> row_usable;
  std::vector<std::string> row_help;
  int preferred_row = -1;
  bool prefer_outright = false;
  bool settle_top = false;       // the top page has just come up
  bool main_page_shown = false;  // the main page came up before in this run
  std::string help;              // of the highlighted row
  float highlight_y = -1;        // eased y of the highlight; -1 makes it jump
  int confirm_choice = 1;        // 0 "Yes", 1 "No"
  int edited_gadget = 0;         // the gadget editor's target
  std::array<VersionRom, kMaxAdapters> roms{};  // as the last refresh_rom_states found them
  // The ROM browser: the version it picks for, its listing (kept while the page is on the stack),
  // the drive list in place of a folder, and every file shown rather than the game's types only.
  int browser_target = 0;
  // The browser was opened from the version selection: a set picked there makes its version the current one.
  bool browser_selects_version = false;
  bool listing_loaded = false;
  std::vector<FolderEntry> listing;
  bool drive_mode = false;
  bool all_files = false;
  std::string pending_rom_path;  // offered while the game runs, activated when the switch is confirmed
};

UiState& ui_state(HostState& h);

// Layout of the current page in output pixels, from the UI scale S and the output size.
struct PageLayout {
  int scale = 100;
  int width = 0, height = 0;
  int x0 = 0, y0 = 0;
  int list_top = 0, list_bottom = 0, pitch = 0, row_height = 0, visible_rows = 3, list_width = 0;
};
PageLayout page_layout(int scale, int width, int height);

// Where a row's texts go: the value right-aligned and shortened to the room the label leaves it, the
// label shrunk and then shortened so that it ends before the value.
struct RowText {
  FittedText label;
  int label_x = 0;
  std::string value;  // with "<  " and "  >" around it when the row is changed by left / right
  int value_size = 0;
  int value_left = 0, value_right = 0;
};
RowText layout_row(const FontMetrics& metrics, const PageLayout& layout, const char* label, const char* value,
                   bool arrows);

// Starts a page: the context line, the title, the accent bar and the hint (null for none).
void page_header(HostState& h, const char* title, const char* hint);
// One row. `delta`, when given, receives -1 / +1 for left / right while the row is highlighted, and
// the value is shown as "<  %s  >" then. Returns true when the row is activated (select on the
// highlighted row, or a click on it).
bool item(HostState& h, const char* label, const char* value, int* delta, const char* help);
// The same with an enabled flag: a disabled row takes the highlight, is drawn grey and never activates.
bool item_enabled(HostState& h, const char* label, const char* value, bool enabled, int* delta, const char* help);
// Names the next row as the one the page would rather start on: taken when the page comes up with
// its cursor on a row that cannot be chosen, or, `outright`, whenever it comes up.
void prefer_next_row(HostState& h, bool outright);
// Ends a page: the cursor of a page that has just come up settles on a row that can be chosen, then
// navigation (top page only, when it drew a row), the scroll track and the footer.
void page_footer(HostState& h);
// Back pressed for the page being drawn (never for a page drawn beneath a dialog).
bool page_back(HostState& h);
// The header's fade-in: 0 when the page has just opened, 255 after 160 ms.
int page_fade(const HostState& h);

// Where the cursor of a page that has just come up goes, given which rows can be chosen: to the
// preferred row when that can be chosen and either the page prefers it outright or the cursor's row
// cannot be chosen; else it stays when its row can be chosen, or goes to the first row that can.
int settled_cursor(int cursor, const std::vector<bool>& usable, int preferred, bool outright);

// Pure navigation step, for the footer and its tests: the new cursor and scroll offset of a list of
// `count` rows with `visible` rows on screen, for one turn's signals.
struct ListPosition {
  int cursor = 0;
  int scroll = 0;
};
ListPosition navigate(ListPosition position, int count, int visible, const MenuSignals& signals);

}  // namespace vx4k
