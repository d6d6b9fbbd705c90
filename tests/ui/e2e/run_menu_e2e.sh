#!/usr/bin/env bash
# The real program in a real X window (Xvfb with openbox), used the way a person does: once from the
# keyboard, once with the mouse. Checked through the window's pixels, frontend.log, settings.ini and
# the exit code. The controller is driven in-process by test_ui_menu (SDL's virtual controller).
# Usage: run_menu_e2e.sh BUILD_DIR
# Exits 77 (skipped) when the X tools are missing.
set -euo pipefail
build=${1:?build folder}

. "$(dirname "$0")/x_session.sh"


shots="$build/tests/ui/e2e"
mkdir -p "$shots"

"$maker" 0 "$work/set" >/dev/null

start_x_session 1600x1300

# A fresh data folder, the program on the cartridge set in a 1280 x 800 window (UI scale 100: rows
# start at y 146, 48 pixels apart).
start_program() {
  data="$work/$1"
  mkdir -p "$data"
  log="$data/Brightmoss/Orvale II and Kovix Recomp/frontend.log"
  settings="$data/Brightmoss/Orvale II and Kovix Recomp/settings.ini"
  XDG_DATA_HOME="$data" HOME="$data" SDL_AUDIODRIVER=dummy \
    "$program" --rom "$work/set" --window 1280x800 >"$data/output.txt" 2>&1 &
  program_pid=$!
  pids+=("$program_pid")
  window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$program_pid" | head -1) || fail "no window"
  for _ in $(seq 100); do grep -q "ROM loaded" "$log" 2>/dev/null && break; sleep 0.2; done
  grep -q "ROM loaded" "$log" || fail "the cartridge set did not load"
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
  sleep 1
}


click() {  # x y [button]
  xdotool mousemove --window "$window" "$1" "$2"
  sleep 0.2
  xdotool click "${3:-1}"
  sleep 0.7
}

row_y() { echo $((146 + 48 * $1 + 21)); }

expect_started() {
  grep -Eq '^last_played_orvale2 = [1-9]' "$settings" || fail "$1: the game did not start"
}
expect_exit_zero() {
  local status=0
  for _ in $(seq 50); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.2; done
  wait "$program_pid" || status=$?
  [ "$status" -eq 0 ] || fail "$1: exit code $status"
  grep -q "exit:" "$log" || fail "$1: no exit line in the log"
}
expect_scanlines() {
  grep -q '^scanlines = 10$' "$settings" || fail "$1: the Display page's change is not in settings.ini"
}

echo "keyboard"
start_program keyboard

# Docks and task switchers match the window to the desktop entry by its class, and show its icon.
xprop -id "$window" WM_CLASS | grep '"com.brightmoss.orvale2", "com.brightmoss.orvale2"' >/dev/null ||
  fail "the window's class is not the desktop entry's: $(xprop -id "$window" WM_CLASS)"
xprop -id "$window" _NET_WM_ICON | grep "Icon (64 x 64)" >/dev/null || fail "the window carries no icon"
expect_page keyboard-main
keys Return
expect_game keyboard-game
expect_started keyboard
keys Escape
expect_page keyboard-pause
keys Return
expect_game keyboard-resumed
keys Escape
# Eight up from Resume wraps to Display Settings; its ninth row is Scanlines (+10 on select).
keys Up Up Up Up Up Up Up Up Return
keys Down Down Down Down Down Down Down Down Return Escape
# Back on the pause page at Display Settings: five up wraps to Exit.
keys Up Up Up Up Up Return
expect_question keyboard-exit-question
keys Left Return
expect_exit_zero keyboard
expect_scanlines keyboard

echo "mouse"
start_program mouse
expect_page mouse-main
click 300 "$(row_y 0)"
expect_game mouse-game
expect_started mouse
# In the game a right click opens the pause page...
click 640 400 3
expect_page mouse-right-click
click 300 "$(row_y 0)"
expect_game mouse-resumed
# ...and so does the menu button the moving pointer brings up in the top right corner.
click 1220 38
expect_page mouse-menu-button
# The click that gives the window its focus back counts: with another window focused, one click on
# Resume focuses the program and resumes the game.
xmessage -geometry 300x80-0-0 "another window" &
other_pid=$!
pids+=("$other_pid")
other=$(timeout 10 xdotool search --sync --onlyvisible --class xmessage | head -1) || fail "no second window"
xdotool windowactivate --sync "$other"
sleep 0.5
[ "$(xdotool getactivewindow)" = "$other" ] || fail "the second window did not take the focus"
click 300 "$(row_y 0)"
expect_game mouse-focus-click
kill "$other_pid"
keys Escape
click 300 "$(row_y 4)"          # Display Settings
click 300 "$(row_y 8)"          # Scanlines
click 300 "$(row_y 8)" 3        # the right button is back
click 300 "$(row_y 11)"         # Exit
expect_question mouse-exit-question
click 520 461                   # "Yes", left of the question card's centre line
expect_exit_zero mouse
expect_scanlines mouse

echo "menu end-to-end: keyboard and mouse passed"
