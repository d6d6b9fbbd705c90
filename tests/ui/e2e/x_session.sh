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

keys() {
  for key in "$@"; do
    xdotool key "$key"
    sleep 0.25
  done
  sleep 0.5
}

# In a 1280 x 800 window a question's text is bright on its card while everything behind it is dimmed.
expect_question() {
  local level
  import -window "$window" "$shots/$1.png"
  level=$("$convert" "$shots/$1.png" -crop 600x30+340+315 +repage -colorspace Gray -format '%[fx:maxima]' info:)
  awk -v l="$level" 'BEGIN { exit !(l > 0.8) }' || fail "$1: no question on screen (level $level)"
}
