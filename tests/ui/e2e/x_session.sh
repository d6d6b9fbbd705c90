# Shared by the window tests: the X tools they need, a temporary folder cleaned up with every
# process they started, and an X server with a window manager to run the program in.
# Source it with $build set, then call start_x_session SCREEN (for example 1600x1000).

for tool in Xvfb openbox xdotool import xmessage; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/bootstrap installs xvfb, openbox, xdotool, x11-utils and imagemagick)"
    exit 77
  fi
done
# The program and the set maker of the build folder the test was given ($build).
program="$build/entry/orvale2"
maker="$build/tests/machine/make_cartridge_set"
for file in "$program" "$maker"; do
  [ -x "$file" ] || { echo "FAIL: $file is not built"; exit 1; }
done

convert=/usr/bin/convert
[ -x "$convert" ] || convert=convert

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  [ -n "${log:-}" ] && [ -f "$log" ] && tail -20 "$log"
  exit 1
}

# The drag-and-drop helper (xdnd_drop.py) speaks X through python3-xlib.
need_python_xlib() {
  /usr/bin/python3 -c "import Xlib" 2>/dev/null || { echo "SKIP: python3-xlib is not installed"; exit 77; }
}

# Waits up to 20 s for the program's log ($log) to hold `what` at least `count` times.
wait_log() {  # what count
  for _ in $(seq 100); do [ "$(grep -c -- "$1" "$log" 2>/dev/null)" -ge "$2" ] && return 0; sleep 0.2; done
  fail "the log has no line '$1' (wanted $2)"
}

start_x_session() {
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp 3>"$work/display" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$work/display")"
  # A headless setting inherited from the caller would keep the program's window off this display.
  unset SDL_VIDEODRIVER
  openbox >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
}

# Starts the program in a 1280 x 800 window, with $data as its data folder and $home as the home
# folder, its output in $work/OUTPUT, and waits for the window: sets program_pid and window.
open_program_window() {  # OUTPUT [program options...]
  local output=$1
  shift
  XDG_DATA_HOME="$data" HOME="$home" SDL_AUDIODRIVER=dummy "$program" "$@" --window 1280x800 >"$work/$output" 2>&1 &
  program_pid=$!
  pids+=("$program_pid")
  window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$program_pid" | head -1) || fail "no window"
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
}

keys() {
  for key in "$@"; do
    xdotool key "$key"
    sleep 0.25
  done
  sleep 0.5
}

# Checks of what the window shows, for a 1280 x 800 window: each takes a PNG named after the step
# into $shots and looks at the brightest grey level (0-1) of the part of it where that thing stands.
shot() {
  sleep 0.4
  import -window "$window" "$shots/$1.png"
}
level() { "$convert" "$shots/$1.png" -crop "$2" +repage -colorspace Gray -format '%[fx:maxima]' info:; }  # shot WxH+X+Y
above() { awk -v l="$1" -v t="$2" 'BEGIN { exit !(l > t) }'; }
# A page title stands at the top left; during play the game is dark there.
expect_page() {
  local l
  shot "$1"
  l=$(level "$1" 240x40+40+70)
  above "$l" 0.8 || fail "$1: no page title on screen (level $l)"
}
expect_game() {
  local l
  shot "$1"
  l=$(level "$1" 240x40+40+70)
  above 0.5 "$l" || fail "$1: the menu still covers the game (level $l)"
}
# The toast's pill sits centred above the window's bottom edge.
expect_toast() {
  local l
  shot "$1"
  l=$(level "$1" 400x30+440+685)
  above "$l" 0.8 || fail "$1: no toast on screen (level $l)"
}
# The error card's title stands at its top left, the card centred in the window.
expect_error() {
  local l
  shot "$1"
  l=$(level "$1" 300x40+226+236)
  above "$l" 0.8 || fail "$1: no error card on screen (level $l)"
}

# In a 1280 x 800 window a question's text is bright on its card while everything behind it is dimmed.
expect_question() {
  local level
  import -window "$window" "$shots/$1.png"
  level=$("$convert" "$shots/$1.png" -crop 600x30+340+315 +repage -colorspace Gray -format '%[fx:maxima]' info:)
  awk -v l="$level" 'BEGIN { exit !(l > 0.8) }' || fail "$1: no question on screen (level $level)"
}
