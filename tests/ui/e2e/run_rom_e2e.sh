#!/usr/bin/env bash
# A damaged ROM set never costs the game, in the real program in a real X window (Xvfb with
# openbox): an archive whose directory is whole but whose u2 data is spoilt is picked on ROM
# Configuration while a game is ready, then dropped on the window while that game runs. Each time
# the error names the archive and the entry, no question comes first, and the game goes on. Last,
# with only Kovix's set in ~/Downloads, the program starts on Kovix.
# Checked through the window's pixels, frontend.log and settings.ini.
# Usage: run_rom_e2e.sh BUILD_DIR
# Exits 77 (skipped) when the X tools are missing.
set -euo pipefail
build=${1:?build folder}
here="$(cd "$(dirname "$0")" && pwd)"

. "$(dirname "$0")/x_session.sh"
need_python_xlib

shots="$build/tests/ui/e2e/rom"
mkdir -p "$shots"

home="$work/home"
mkdir -p "$home/games/damaged"
"$maker" 0 "$home/games/orvale2.zip" >/dev/null
"$maker" 0 "$home/games/damaged/orvale2.zip" >/dev/null
# 64 bytes in the middle of u2's data turned over: the archive's directory, names, sizes and CRCs
# stay right, so only reading the entry finds the damage.
/usr/bin/python3 - "$home/games/damaged/orvale2.zip" <<'EOF'
import struct, sys, zipfile
path = sys.argv[1]
with zipfile.ZipFile(path) as z:
    info = z.getinfo("u2")
with open(path, "r+b") as f:
    f.seek(info.header_offset)
    header = f.read(30)
    name_length, extra_length = struct.unpack("<HH", header[26:30])
    middle = info.header_offset + 30 + name_length + extra_length + info.compress_size // 2
    f.seek(middle)
    data = f.read(64)
    f.seek(middle)
    f.write(bytes(b ^ 0xFF for b in data))
EOF

data="$home/.local/share"
folder="$data/Brightmoss/Orvale II and Kovix Recomp"
log="$folder/frontend.log"
settings="$folder/settings.ini"
mkdir -p "$folder"
printf '[paths]\nrom_orvale2 = %s\n[ui]\nversion = orvale2\n' "$home/games/orvale2.zip" >"$settings"

start_x_session 1600x1000

count() { grep -c -- "$1" "$log" || true; }
damage="ROM not usable: orvale2.zip: u2 is damaged ("

open_program_window output.txt
wait_log "ROM loaded: $home/games/orvale2.zip" 1
sleep 1

echo "the damaged archive picked on ROM Configuration with a ready game"
# Main rows: Start Game, Select Game, Continue, Load State, ROM Configuration.
keys Down Down Down Down Return
expect_page 01-rom-configuration
# The browser opens in the folder of the current set: parent, Use this folder's ROM, Use this
# folder, Show, damaged/, orvale2.zip. In damaged/ the second row offers its orvale2.zip.
keys Return Down Down Down Down Return Down Return
wait_log "$damage" 1
expect_error 02-picked-damaged
[ "$(count "ROM loaded")" -eq 1 ] || fail "a load was tried for the damaged set"
grep -q "^rom_orvale2 = $home/games/orvale2.zip$" "$settings" || fail "settings.ini no longer names the good set"
keys Return Escape Escape
expect_page 03-main-page
grep -q "rejected" "$log" && fail "the ready game was unloaded"
# Start Game still starts the game that was ready.
keys Up Up Up Up Return
expect_game 04-game-started
grep -Eq '^last_played_orvale2 = [1-9]' "$settings" || fail "the game did not start"

echo "the damaged archive dropped on the window while the game runs"
sleep 1
"$here/xdnd_drop.py" "$window" "$home/games/damaged/orvale2.zip" || fail "the drop did not finish"
wait_log "$damage" 2
expect_error 05-dropped-damaged
grep -q "question:" "$log" && fail "a question came before the set was checked"
keys Return
expect_game 06-still-playing
[ "$(count "ROM loaded")" -eq 1 ] || fail "the set was loaded again"
# The pause page opens only over a running game.
keys Escape
expect_page 07-pause-over-the-same-game
keys Escape
expect_game 08-back-in-the-game
kill "$program_pid"
wait "$program_pid" 2>/dev/null || true

echo "only another title's set is found: the program starts on that title"
home="$work/home-downloads"
mkdir -p "$home/Downloads"
"$maker" 1 "$home/Downloads/kovix.zip" >/dev/null
data="$home/.local/share"
log="$data/Brightmoss/Orvale II and Kovix Recomp/frontend.log"
open_program_window output2.txt
wait_log "found kovix.zip at $home/Downloads/kovix.zip" 1
wait_log "ROM loaded: $home/Downloads/kovix.zip" 1
wait_log "version: Kovix (kovix)" 1
sleep 1
expect_page 09-started-on-kovix
# Start Game is the first row and starts Kovix at once.
keys Return
expect_game 10-kovix-game
grep -Eq '^last_played_kovix = [1-9]' "$data/Brightmoss/Orvale II and Kovix Recomp/settings.ini" ||
  fail "Kovix did not start"
echo "rom end-to-end: passed"
