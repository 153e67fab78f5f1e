#!/usr/bin/env bash
# The Windows build of the Qt-free code and brindle-flash.exe, cross-compiled with mingw-w64 and
# tested under Wine: the protocol tests, the port layer on two COM ports joined back to back, the
# port listing, whole operations through COM7 into the simulated device, which runs natively and
# judges the image it received, then brindle-flash.exe as a user runs it, on one device and on
# two at once, and on a device behind Debian's ser2net (RFC 2217 and raw TCP, through Winsock);
# last the Windows package, whose program may import only DLLs every Windows has.
# Installs what is missing (mingw-w64 and Wine: about 1.4 GB). Usage: scripts/windows-test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
started=$SECONDS

scripts/install-deps.sh g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine wine64 python3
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
# Wine names Unix files in the locale's character set: UTF-8, for the non-ASCII firmware path.
export LC_ALL=C.UTF-8
work=$(mktemp -d)
pids=()
ports=(com7 com8 com9 com10 com11)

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

# A persistent server, and Wine's own services started with it: each test process then starts in
# a tenth of a second instead of seconds. The services outlive wineboot, so they get no output of
# the script's to hold open.
start_wine() {
    wineserver -k 2>/dev/null || true
    wineserver -w
    wineserver -p
    wineboot </dev/null >>"$root/build/windows/wineboot.log" 2>&1
}

# Every byte value, those a terminal would change included, over four full packages and a part.
image=$work/image.bin
for _ in 1 2 3 4 5; do
    for value in $(seq 0 255); do
        printf "\\$(printf %03o "$value")"
    done
done >"$image"
truncate -s 1100 "$image"

# Two devices, each judging every image it receives, one that never answers, and a cable with
# two ends.
build/dev/devsim/brindle-devsim --expect "$image" >"$work/device.log" 2>&1 &
pids+=($!)
build/dev/devsim/brindle-devsim --expect "$image" >"$work/second-device.log" 2>&1 &
pids+=($!)
build/dev/devsim/brindle-devsim --silent >"$work/silent-device.log" 2>&1 &
pids+=($!)
build/dev/tools/brindle-pty-bridge >"$work/bridge.log" 2>&1 &
pids+=($!)
device=$(line_of "$work/device.log" 1)
second_device=$(line_of "$work/second-device.log" 1)
silent_device=$(line_of "$work/silent-device.log" 1)
loop_a=$(line_of "$work/bridge.log" 1)
loop_b=$(line_of "$work/bridge.log" 2)

# A device behind a serial server on this machine, as a rack's device is reached: ser2net on two
# loopback ports that were free, RFC 2217 (the line as the client sets it) and raw TCP (the line at
# 921600, the server's own rate). A third port is left with nothing listening.
free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
build/dev/devsim/brindle-devsim --line-rate --expect "$image" >"$work/server-device.log" 2>&1 &
pids+=($!)
server_device=$(line_of "$work/server-device.log" 1)
rfc2217_port=$(free_port)
raw_port=$(free_port)
closed_port=$(free_port)
/usr/sbin/ser2net -n -u \
    -Y "connection: &rfc2217#  accepter: telnet(rfc2217),tcp,127.0.0.1,$rfc2217_port#  connector: serialdev,$server_device,9600n81,local" \
    -Y "connection: &raw#  accepter: tcp,127.0.0.1,$raw_port#  connector: serialdev,$server_device,921600n81,local" \
    >"$work/ser2net.log" 2>&1 &
pids+=($!)

# The ports are named to Wine as a user names a serial port to it, under
# HKLM\Software\Wine\Ports: as its services start, Wine links each to its pseudo-terminal and
# registers it in the serial-port map (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM), where a Windows
# program finds the ports that no device of the device manager describes. So the server starts
# again once they are named; the names of an earlier run are overwritten.
mkdir -p "$WINEPREFIX"
: >"$root/build/windows/wineboot.log"
start_wine
for entry in "COM7=$device" "COM8=$second_device" "COM9=$loop_a" "COM10=$loop_b" \
    "COM11=$silent_device"; do
    wine reg add 'HKLM\Software\Wine\Ports' /v "${entry%%=*}" /d "${entry#*=}" /f >/dev/null
done
start_wine

export BRINDLE_TEST_PORT=COM7 BRINDLE_TEST_LOOP_A=COM9 BRINDLE_TEST_LOOP_B=COM10
export BRINDLE_TEST_IMAGE="Z:$image"
status=0
ctest --preset windows || status=$?

# brindle-flash.exe as a user runs it. Each run's output, without the console's carriage
# returns, is in $work/NAME.stdout and NAME.stderr.
flash_exe=build/windows/cli/brindle-flash.exe
failures=()
# Runs brindle-flash.exe with the arguments and checks its exit status.
run_flash() {
    local name=$1 expected=$2
    shift 2
    local code=0
    wine "$flash_exe" "$@" >"$work/$name.out" 2>"$work/$name.err" </dev/null || code=$?
    tr -d '\r' <"$work/$name.out" >"$work/$name.stdout"
    tr -d '\r' <"$work/$name.err" >"$work/$name.stderr"
    echo "brindle-flash.exe $*: exit $code"
    if [ "$code" -ne "$expected" ]; then
        failures+=("$name: exit $code, expected $expected")
        cat "$work/$name.stdout" "$work/$name.stderr" >&2
    fi
}
# Fails the run name unless its output (stdout or stderr) holds a line matching the pattern.
expect_line() {
    local name=$1 output=$2 pattern=$3
    if ! grep -qE -- "$pattern" "$work/$name.$output"; then
        failures+=("$name: no line matching '$pattern' in its $output")
        cat "$work/$name.$output" >&2
    fi
}

run_flash list 0 --list-ports
cat "$work/list.stdout"
expect_line list stdout '^COM7$'
expect_line list stdout '^COM8$'
run_flash list-json 0 --list-ports --json
cat "$work/list-json.stdout"
expect_line list-json stdout \
    '^\{"type":"port","name":"COM7","choice":"COM7","description":"","manufacturer":"",'

run_flash flash 0 -p COM7 "Z:$image"
expect_line flash stderr '^\[[0-9:]{8}\] Connected to COM7 at 115200 baud$'
expect_line flash stderr '^\[[0-9:]{8}\] Operation completed successfully!$'
expect_line flash stderr '^brindle-flash: firmware flashed into COM7: 1,100 bytes in [0-9.]+ s$'

run_flash reset 0 -p COM7 --factory-reset
expect_line reset stderr '^\[[0-9:]{8}\] Factory reset acknowledged$'
expect_line reset stderr '^brindle-flash: factory reset completed on COM7 in [0-9.]+ s$'

run_flash two-devices 0 --json -p COM7 -p COM8 "Z:$image"
if ! python3 tests/windows/check_two_devices_json.py "$work/two-devices.stdout" COM7 COM8; then
    failures+=("two-devices: the --json lines are not as expected")
    cat "$work/two-devices.stdout" >&2
fi

# A name outside the ANSI code page, which only the UTF-16 arguments carry through.
unicode_image="$work/прошивка-固件-ü.bin"
cp "$image" "$unicode_image"
run_flash unicode-path 0 -p COM7 "Z:$unicode_image"
expect_line unicode-path stderr '^\[[0-9:]{8}\] Firmware loaded: прошивка-固件-ü\.bin$'

# The reason is the system's text for ERROR_FILE_NOT_FOUND, Wine's wording of it.
run_flash missing-port 3 -p COM42 "Z:$image"
expect_line missing-port stderr \
    '^brindle-flash: cannot open the port: .*cannot open COM42: File not found \(no such port: '

# Through ser2net: RFC 2217 at 921600 (the device's line set so by the server), raw TCP on the
# server's rate, and a server port where nothing listens (exit 3, Winsock's reason).
for port in "$rfc2217_port" "$raw_port"; do
    for _ in $(seq 100); do
        grep -qi ":$(printf %04X "$port") 00000000:0000 0A" /proc/net/tcp && break
        sleep 0.1
    done
done
run_flash server-rfc2217 0 -b 921600 -p "rfc2217://127.0.0.1:$rfc2217_port" "Z:$image"
expect_line server-rfc2217 stderr \
    "^\[[0-9:]{8}\] Connected to rfc2217://127\.0\.0\.1:$rfc2217_port at 921600 baud$"
expect_line server-rfc2217 stderr \
    "^brindle-flash: firmware flashed into rfc2217://127\.0\.0\.1:$rfc2217_port: 1,100 bytes in [0-9.]+ s$"
run_flash server-raw 0 -p "socket://127.0.0.1:$raw_port" "Z:$image"
expect_line server-raw stderr \
    "^\[[0-9:]{8}\] Connected to socket://127\.0\.0\.1:$raw_port; the line rate is set on the server$"
run_flash server-refused 3 -p "rfc2217://127.0.0.1:$closed_port" "Z:$image"
expect_line server-refused stderr \
    "^brindle-flash: cannot open the port: .*cannot connect to 127\.0\.0\.1:$closed_port: "

run_flash folder 2 -p COM7 "Z:$work"
expect_line folder stderr 'Firmware file is not a regular file: .* \(a folder\)'

# Ctrl+C: Wine hands a SIGINT to the program's console handler as CTRL_C_EVENT, the way a
# Ctrl+C in a Windows console reaches it. The device on COM11 never answers, so the operation is
# still asking for the bootloader when the signal comes.
wine "$flash_exe" -p COM11 "Z:$image" >"$work/interrupt.out" 2>"$work/interrupt.err" </dev/null &
flash_pid=$!
for _ in $(seq 100); do
    grep -q "Requesting boot mode" "$work/interrupt.err" && break
    sleep 0.1
done
kill -INT "$flash_pid"
code=0
wait "$flash_pid" || code=$?
tr -d '\r' <"$work/interrupt.err" >"$work/interrupt.stderr"
echo "brindle-flash.exe -p COM11 (Ctrl+C): exit $code"
[ "$code" -eq 130 ] || failures+=("interrupt: exit $code, expected 130")
expect_line interrupt stderr \
    '^brindle-flash: interrupted by SIGINT: the operation was stopped and the port closed$'

if [ ${#failures[@]} -ne 0 ]; then
    printf 'brindle-flash.exe: %s\n' "${failures[@]}" >&2
    status=1
fi

# The devices' own account: every flash received the image byte for byte, the factory resets
# arrived, and no frame was faulty. COM7: the engine's two flashes and a reset, then the program's
# flash, reset, flash beside COM8 and flash from the non-ASCII path. COM8: that one flash.
check_device() {
    local log=$1 port=$2 want_flashes=$3 want_resets=$4
    local flashes resets frames faults
    flashes=$(grep -c "complete: flash, .* bytes, image matches" "$log" || true)
    resets=$(grep -c "complete: factory reset" "$log" || true)
    frames=$(grep -cE "\] (boot request|package [0-9]+:|START_UPDATE|EXIT_BOOT|FACTORY_RESET)" \
        "$log" || true)
    faults=$(grep -cE "error:|image differs|[1-9][0-9]* errors?$" "$log" || true)
    echo "Simulated device on $port: $frames frames, $flashes flashes with the image intact," \
        "$resets factory resets, $faults faults"
    if [ "$flashes" -ne "$want_flashes" ] || [ "$resets" -ne "$want_resets" ] ||
        [ "$faults" -ne 0 ]; then
        echo "The device on $port expected $want_flashes intact flashes, $want_resets factory" \
            "resets and no fault:" >&2
        cat "$log" >&2
        status=1
    fi
}
check_device "$work/device.log" COM7 5 2
check_device "$work/second-device.log" COM8 1 0
check_device "$work/server-device.log" ser2net 2 0
server_rates=$(grep -o "line at [0-9]* baud" "$work/server-device.log" | tr '\n' ';')
echo "The device behind ser2net: $server_rates"
if [ "$server_rates" != "line at 921600 baud;line at 921600 baud;" ]; then
    echo "The device behind ser2net expected its line at 921600 for both flashes" >&2
    cat "$work/server-device.log" "$work/ser2net.log" >&2
    status=1
fi
tested=$SECONDS

# The package, and what its program imports: only DLLs that come with every Windows.
package=$(scripts/package-windows.sh)
imports=$(x86_64-w64-mingw32-objdump -p "$flash_exe" | sed -n 's/^\s*DLL Name: //p' | sort -fu)
echo "brindle-flash.exe imports:" $imports
for dll in $imports; do
    case "${dll,,}" in
        kernel32.dll | advapi32.dll | setupapi.dll | cfgmgr32.dll | msvcrt.dll | bcrypt.dll | \
            ws2_32.dll) ;;
        *)
            echo "brindle-flash.exe imports $dll, which a plain Windows lacks" >&2
            status=1
            ;;
    esac
done
echo "Package: $package, $(stat -c %s "$package") bytes"

echo "Windows run: $((installed - started)) s installing, $((built - installed)) s building," \
    "$((tested - built)) s testing, $((SECONDS - tested)) s packaging"
exit $status
