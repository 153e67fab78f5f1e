#!/usr/bin/env bash
# The Windows build of the Qt-free code, cross-compiled with mingw-w64 and tested under Wine: the
# protocol tests, the port layer on two COM ports joined back to back, and whole operations
# through COM7 into the simulated device, which runs natively and judges the image it received.
# Installs what is missing (mingw-w64 and Wine: about 1.4 GB). Usage: scripts/windows-test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
started=$SECONDS

scripts/install-deps.sh g++-mingw-w64-x86-64 wine wine64
installed=$SECONDS

# The simulated device and the bridge run on the Linux side.
cmake --preset dev >/dev/null
nice -n 10 cmake --build --preset dev -j "$(nproc)" --target brindle-devsim brindle-pty-bridge
cmake --preset windows >/dev/null
nice -n 10 cmake --build --preset windows -j "$(nproc)"
built=$SECONDS

export WINEPREFIX="$root/build/windows/wine"
export WINEDEBUG=-all
# Neither .NET nor HTML rendering is needed: no prompt to install them.
export WINEDLLOVERRIDES="mscoree,mshtml="
work=$(mktemp -d)
pids=()
ports=(com7 com8 com9)

cleanup() {
    # The Wine server takes a pseudo-terminal it opens as its controlling terminal; stopped after
    # the device's side closes, the hang-up makes it dump megabytes. So it goes first.
    wineserver -k 2>/dev/null || true
    wineserver -w
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    for port in "${ports[@]}"; do
        rm -f "$WINEPREFIX/dosdevices/$port"
    done
    rm -rf "$work"
}
trap cleanup EXIT

# Line number of file, once the program writing it has printed that many lines.
line_of() {
    local file=$1 number=$2
    for _ in $(seq 100); do
        [ "$(wc -l <"$file")" -ge "$number" ] && break
        sleep 0.1
    done
    sed -n "${number}p" "$file"
}

# A persistent server, and Wine's own services started once with it: each test process then
# starts in a tenth of a second instead of seconds. The services outlive wineboot, so they get no
# output of the script's to hold open.
mkdir -p "$WINEPREFIX"
wineserver -k 2>/dev/null || true
wineserver -w
wineserver -p
wineboot </dev/null >"$root/build/windows/wineboot.log" 2>&1

# Every byte value, those a terminal would change included, over four full packages and a part.
image=$work/image.bin
for _ in 1 2 3 4 5; do
    for value in $(seq 0 255); do
        printf "\\$(printf %03o "$value")"
    done
done >"$image"
truncate -s 1100 "$image"

build/dev/tools/devsim/brindle-devsim --expect "$image" >"$work/device.log" 2>&1 &
pids+=($!)
build/dev/tools/brindle-pty-bridge >"$work/bridge.log" 2>&1 &
pids+=($!)
device=$(line_of "$work/device.log" 1)
loop_a=$(line_of "$work/bridge.log" 1)
loop_b=$(line_of "$work/bridge.log" 2)
# A link is all Wine needs to map a COM port; it must not also be named under
# HKLM\Software\Wine\Ports, whose values overwrite the links at every server start.
ln -sfn "$device" "$WINEPREFIX/dosdevices/com7"
ln -sfn "$loop_a" "$WINEPREFIX/dosdevices/com8"
ln -sfn "$loop_b" "$WINEPREFIX/dosdevices/com9"

export BRINDLE_TEST_PORT=COM7 BRINDLE_TEST_LOOP_A=COM8 BRINDLE_TEST_LOOP_B=COM9
export BRINDLE_TEST_IMAGE="Z:$image"
status=0
ctest --preset windows || status=$?

# The device's own account: every flash received the image byte for byte, the factory reset
# arrived, and no frame was faulty.
device_log=$work/device.log
flashes=$(grep -c "complete: flash, .* bytes, image matches" "$device_log" || true)
resets=$(grep -c "complete: factory reset" "$device_log" || true)
frames=$(grep -cE "\] (boot request|package [0-9]+:|START_UPDATE|EXIT_BOOT|FACTORY_RESET)" \
    "$device_log" || true)
faults=$(grep -cE "error:|image differs|[1-9][0-9]* errors?$" "$device_log" || true)
echo "Simulated device: $frames frames, $flashes flashes with the image intact, $resets factory" \
    "resets, $faults faults"
if [ "$flashes" -ne 2 ] || [ "$resets" -ne 1 ] || [ "$faults" -ne 0 ]; then
    echo "The simulated device expected 2 intact flashes, 1 factory reset and no fault:" >&2
    cat "$device_log" >&2
    status=1
fi
echo "Windows run: $((installed - started)) s installing, $((built - installed)) s building," \
    "$((SECONDS - built)) s testing"
exit $status
