#!/usr/bin/env bash
# Builds the window and renders it to docs/window.png, as it opens on this machine, and to
# docs/window-after-flash.png, after a whole flash of a 1000-byte image into the simulated device
# (a few seconds: the engine keeps its real pauses).
# Usage: tools/window/screenshot.sh [BUILD_DIR]   (default build/dev)
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/dev}"

cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j 2 --target brindle-window-shot
export QT_QPA_PLATFORM=offscreen
"$build/tools/window/brindle-window-shot" docs/window.png
echo "Wrote docs/window.png"
"$build/tools/window/brindle-window-shot" --after-flash docs/window-after-flash.png
echo "Wrote docs/window-after-flash.png"
