#!/usr/bin/env bash
# Builds the window and renders it to docs/: window.png as it opens on this machine;
# window-after-flash.png in demo mode after a whole flash of a 1000-byte image into the simulated
# device (a few seconds: the engine keeps its real pauses); window-dark.png the same under a dark
# palette; window-hex-question.png the question before an Intel HEX file's image is sent, and
# window-after-hex-flash.png the window after that flash.
# Usage: tools/window/screenshot.sh [BUILD_DIR]   (default build/dev)
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/dev}"

cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j 2 --target brindle-window-shot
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
