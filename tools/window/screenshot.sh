#!/usr/bin/env bash
# Builds the window and renders it to docs/: window.png as it opens on this machine;
# window-after-flash.png in demo mode after a whole flash of a 1000-byte image into the simulated
# device (a few seconds: the engine keeps its real pauses); window-dark.png the same under a dark
# palette; window-hex-question.png the question before an Intel HEX file's image is sent, and
# window-after-hex-flash.png the window after that flash; window-flash-1366x768-scale-2.png and
# window-flash-1024x600.png the window during a flash, placed on a 1366x768 screen at a scale factor
# of 2, where its choices scroll, and on a 1024x600 screen, where every row of them shows whole;
# the feedback stays in view on both. window-done-question.png: the question Done asks half-way
# through a flash. station-1366x768.png and station-1366x768-scale-2.png: the station window with
# eight devices mid-run on a 1366x768 screen at scale 1, and at scale 2, where its panels scroll
# under the tally.
# Usage: tools/window/screenshot.sh [BUILD_DIR]   (default build/dev)
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/dev}"

cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j 2 --target brindle-window-shot brindle-station-shot
export QT_QPA_PLATFORM=offscreen
shot="$build/tools/window/brindle-window-shot"
"$shot" docs/window.png
echo "Wrote docs/window.png"
"$shot" --after-flash docs/window-after-flash.png
echo "Wrote docs/window-after-flash.png"
"$shot" --after-flash --dark docs/window-dark.png
echo "Wrote docs/window-dark.png"
"$shot" --hex docs/window-hex-question.png docs/window-after-hex-flash.png
echo "Wrote docs/window-hex-question.png and docs/window-after-hex-flash.png"
"$shot" --done-question docs/window-done-question.png
echo "Wrote docs/window-done-question.png"
screen="$(mktemp)"
trap 'rm -f "$screen"' EXIT
# During a flash on a screen of WIDTH x HEIGHT at SCALE, to OUTPUT.
during_flash() {
    echo "{\"screens\": [{\"name\": \"bench\", \"x\": 0, \"y\": 0, \"width\": $1,
      \"height\": $2, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}" >"$screen"
    QT_QPA_PLATFORM="offscreen:configfile=$screen" QT_SCALE_FACTOR="$3" \
        "$shot" --during-flash "$4"
    echo "Wrote $4"
}
during_flash 1366 768 2 docs/window-flash-1366x768-scale-2.png
during_flash 1024 600 1 docs/window-flash-1024x600.png
# The station window with eight devices mid-run on a screen of WIDTH x HEIGHT at SCALE, to OUTPUT.
station() {
    echo "{\"screens\": [{\"name\": \"bench\", \"x\": 0, \"y\": 0, \"width\": $1,
      \"height\": $2, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}" >"$screen"
    QT_QPA_PLATFORM="offscreen:configfile=$screen" QT_SCALE_FACTOR="$3" \
        "$build/tools/window/brindle-station-shot" "$4"
    echo "Wrote $4"
}
station 1366 768 1 docs/station-1366x768.png
station 1366 768 2 docs/station-1366x768-scale-2.png
