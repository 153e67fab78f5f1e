#!/usr/bin/env bash
# Flashes a generated 64 KiB image with brindle-flash into brindle-devsim, the simulated device,
# and prints brindle-flash's exit status and what the device saw. Any arguments go to
# brindle-flash (for example -b 921600, --json, --factory-reset).
# Usage: tools/try-without-device.sh [brindle-flash option]...
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset dev >/dev/null
cmake --build --preset dev -j2 --target brindle-devsim brindle-flash >/dev/null
devsim=build/dev/devsim/brindle-devsim
flash=build/dev/cli/brindle-flash

work=$(mktemp -d)
devsim_pid=
cleanup() {
    if [[ -n "$devsim_pid" ]]; then
        kill "$devsim_pid" 2>/dev/null || true
        wait "$devsim_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

image="$work/firmware.bin"
head -c 65536 /dev/urandom >"$image"
"$devsim" --line-rate --quiet --expect "$image" >"$work/device.log" &
devsim_pid=$!

# The device's first line is the path of its port.
port=
for _ in $(seq 100); do
    port=$(head -n 1 "$work/device.log")
    [[ -n "$port" ]] && break
    sleep 0.1
done
if [[ -z "$port" ]]; then
    echo "brindle-devsim did not start" >&2
    exit 1
fi

operands=("$image")
for arg in "$@"; do
    [[ "$arg" == --factory-reset ]] && operands=()
done
status=0
"$flash" --port "$port" "$@" "${operands[@]}" || status=$?
echo "brindle-flash exit status: $status"
echo "The simulated device:"
tail -n +2 "$work/device.log"
exit "$status"
