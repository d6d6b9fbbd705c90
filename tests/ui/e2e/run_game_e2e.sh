#!/usr/bin/env bash
# A new user's first session, in the real program in a real X window (Xvfb with openbox), from the
# keyboard: no ROM configured, the sets picked in the ROM browser, a game started, saved to slot 2
# and loaded back, quick save and quick load, a switch to another title and back, and files dropped
# on the window while playing. Checked through the window's pixels, frontend.log and the files the
# program writes.
# Usage: run_game_e2e.sh BUILD_DIR
# Exits 77 (skipped) when the X tools are missing.
set -euo pipefail
build=${1:?build folder}
here="$(cd "$(dirname "$0")" && pwd)"

. "$(dirname "$0")/x_session.sh"
need_python_xlib

shots="$build/tests/ui/e2e/game"
mkdir -p "$shots"

# The sets lie in a folder of the home folder that the program never searches by itself; the data
# folder is hidden (a dot-folder), so the browser lists only what the test put there.
home="$work/home"
mkdir -p "$home/games" "$home/other"
"$maker" 0 "$home/games/orvale2.zip" >/dev/null
"$maker" 1 "$home/games/kovix.zip" >/dev/null
"$maker" 0 "$home/other/orvale2.zip" >/dev/null
echo "not a ROM set" >"$home/games/notes.txt"
# Another dump of Lumidrop's u23: right name and size, a CRC the title table does not know.
"$maker" 2 "$home/lumidrop-other" >/dev/null
/usr/bin/python3 -c 'import sys; f = open(sys.argv[1], "r+b"); f.seek(1000); b = f.read(1); f.seek(1000); f.write(bytes([b[0] ^ 0x5A]))' \
  "$home/lumidrop-other/u23"
data="$home/.local/share"
folder="$data/Brightmoss/Orvale II and Kovix Recomp"
log="$folder/frontend.log"

start_x_session 1600x1000

expect_log() { grep -q -- "$2" "$log" || fail "$1: the log has no line with '$2'"; }

open_program_window output.txt
sleep 1.5

echo "no ROM configured"
expect_page 01-no-rom
grep -q "ROM loaded" "$log" && fail "a ROM set was found without being picked"

echo "sets picked in the ROM browser"
# Main rows without a game: Start Game, Select Game, Continue, Load State, ROM Configuration. The
# highlight starts on Select Game, the first row that can be chosen.
keys Down Down Down Return
expect_page 02-rom-configuration
keys Return
expect_page 03-browser-home
# The home folder: parent, Use this folder, Show, then games/ and other/.
keys Down Down Down Return
expect_page 04-browser-games
# games/: parent, Use this folder's ROM, Use this folder, Show, kovix.zip, orvale2.zip.
keys Down Return
wait_log "ROM loaded" 1
expect_toast 05-rom-ready
expect_log browser "ROM ready: orvale2.zip"
# Back on ROM Configuration: Kovix is the second row; the browser opens where it was left.
keys Down Return
keys Down Down Down Down Return
expect_toast 06-kovix-ready
expect_log browser "Kovix: kovix.zip ready"
keys Escape

echo "play, save to slot 2 and load it back"
keys Up Up Up Up Return
expect_game 07-game
sleep 1
# Pause rows: Resume, Restart Game, Save State, Load State, ... Switch Game, Return to Main Menu, Exit.
keys Escape Down Down Return
expect_page 08-save-state
keys Down Return
wait_log "Saved to slot 2" 1
expect_toast 09-saved
ls "$folder"/states/*/slot02.* >/dev/null 2>&1 || fail "no slot 2 file"
# The load page opens on slot 2, the one slot that holds a state (not on the empty Autosave).
keys Escape Down Return
expect_page 10-load-state
keys Return Left Return
wait_log "Loaded slot 2" 1
expect_game 11-loaded

echo "quick save and quick load"
keys F5
wait_log "Saved to slot 2" 2
expect_toast 12-quick-saved
sleep 2.2
keys F9
wait_log "Loaded slot 2" 2
expect_toast 13-quick-loaded

echo "gadgets off draw nothing over the picture"
# Paused, the picture stands still; the quick-load toast has gone. The FPS gadget on shows over the
# picture; off again, the window is the same to the pixel as before.
sleep 2.2
keys p
shot 13a-paused
keys F10
shot 13b-fps-on
keys F10
shot 13c-fps-off
keys p
pixels_apart() { compare -metric AE "$shots/$1.png" "$shots/$2.png" null: 2>&1 || true; }
[ "$(pixels_apart 13a-paused 13c-fps-off)" = 0 ] || fail "a gadget switched off left pixels behind"
[ "$(pixels_apart 13a-paused 13b-fps-on)" != 0 ] || fail "the FPS gadget did not show"

echo "switch to another title and back"
# From Load State (the pause page's cursor stays where it was): six down is Switch Game.
keys Escape Down Down Down Down Down Down Return
expect_page 14-select-game
keys Down Return
expect_question 15-switch-question
keys Left Return
wait_log "version: Kovix (kovix)" 1
expect_page 16-main-kovix
keys Return
expect_game 17-kovix-game
# The pause page's cursor is still on Switch Game, the version page's on Kovix.
keys Escape Return Up Return Left Return
wait_log "version: Orvale II (orvale2)" 2
keys Return
expect_game 18-back-to-orvale

echo "files dropped while playing"
"$here/xdnd_drop.py" "$window" "$home/games/notes.txt" || fail "the drop did not finish"
sleep 0.8
expect_error 19-drop-unusable
expect_log drop "ROM not usable"
# A set refused during play leaves only its error: dismissing it goes back to the same game.
keys Return
expect_game 20-still-playing
"$here/xdnd_drop.py" "$window" "$home/other/orvale2.zip" || fail "the drop did not finish"
# The set is read whole before the question, which takes a while on a busy machine.
wait_log "Switch to orvale2.zip? The current game will end." 1
sleep 0.5
expect_question 21-drop-usable
keys Return Escape
expect_game 22-kept-playing
[ "$(grep -c "ROM loaded" "$log")" -eq 3 ] || fail "answering no loaded the dropped set all the same"

echo "exit"
# The pause page's cursor is still on Switch Game: two down is Exit.
keys Escape Down Down Return Left Return
status=0
for _ in $(seq 50); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.2; done
kill -0 "$program_pid" 2>/dev/null && fail "the program did not exit"
wait "$program_pid" || status=$?
[ "$status" -eq 0 ] || fail "exit code $status"

echo "a set from another dump runs after a warning"
data="$work/data-other-dump"
log="$data/Brightmoss/Orvale II and Kovix Recomp/frontend.log"
open_program_window output2.txt --version lumidrop --rom "$home/lumidrop-other"
wait_log "ROM loaded" 1
expect_log other-dump "Lumidrop: unverified dump: u23 (CRC "
sleep 1
keys Return
expect_toast 30-unverified-toast
# Back to the main page, then ROM Configuration with Lumidrop highlighted: its help is the warning.
keys Escape Down Down Down Down Down Down Down Down Down Down Return Left Return
keys Down Down Down Down Return Down Down
shot 31-unverified-on-rom-configuration
above "$(level 31-unverified-on-rom-configuration 700x24+40+748)" 0.6 || fail "no help line under the rows"
keys Escape Up Up Up Up Up Return
for _ in $(seq 50); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.2; done
kill -0 "$program_pid" 2>/dev/null && fail "the program did not exit"
echo "game end-to-end: passed"
