#!/bin/sh
# Runs the host around the test title in a real X window (Xvfb) with each renderer and saves a
# screenshot of the screen for a look: the picture must sit where the display settings put it.
# Usage: tests/frontend/window_check.sh BUILD_DIR OUT_DIR
set -eu
build=${1:?build folder}
out=${2:?output folder}
host="$build/tests/frontend/frontend_test_host"
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'rom' >"$work/testgame.zip"

shot() {
  name=$1
  renderer=$2
  settings=$3
  shift 3
  data="$work/data-$name"
  mkdir -p "$data/Brightmoss/Test Game"
  printf '%b' "$settings" >"$data/Brightmoss/Test Game/settings.ini"
  xvfb-run -a -s "-screen 0 1280x800x24" sh -c "
    SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=$renderer XDG_DATA_HOME='$data' HOME='$work' \
      '$host' --rom '$work/testgame.zip' --no-menu --frames 240 $* &
    sleep 2.5
    import -window root '$out/$name.png'
    wait
  "
  grep -E 'renderer:|exit:' "$data/Brightmoss/Test Game/frontend.log"
  echo "$name: $out/$name.png"
}

shot software-fit software '[display]\nborder = 1\n' --window 1280x800
shot default-fit '' '[display]\nborder = 1\n' --window 1280x800
shot software-rotated-mask software '[display]\nmask = 1\nmask_strength = 60\nscanlines = 50\nborder = 2\n' \
  --window 1280x800 --rotate 1
shot software-integer software '[display]\nscale_mode = 1\nborder = 0\n' --window 1000x700
