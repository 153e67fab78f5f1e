#!/usr/bin/env bash
# Builds the window and renders it, as it opens on this machine, to docs/window.png.
# Usage: tools/window/screenshot.sh [BUILD_DIR]   (default build/dev)
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/dev}"

cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j 2 --target brindle-window-shot
QT_QPA_PLATFORM=offscreen "$build/tools/window/brindle-window-shot" docs/window.png
echo "Wrote docs/window.png"
