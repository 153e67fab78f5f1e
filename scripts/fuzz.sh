#!/usr/bin/env bash
# Installs clang and its libFuzzer runtime when missing, builds the fuzz preset's harnesses and
# runs each for FUZZ_SECONDS (60 by default) from the starting inputs in tests/fuzz/corpus. New inputs
# gather in build/fuzz/corpus/<harness>; an input that breaks a property is left in
# build/fuzz/crashes/<harness>/ and fails the run.
# Usage: scripts/fuzz.sh [HARNESS...]   (all five by default)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-60}"

scripts/install-deps.sh clang-14 libclang-rt-14-dev

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake --preset fuzz "${launcher[@]}" >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

# Each harness and the corpus folder its inputs come from.
declare -A seeds=(
    [reply_reader_fuzzer]=replies
    [phase_machine_fuzzer]=replies
    [device_frames_fuzzer]=frames
    [image_records_fuzzer]=images
    [telnet_reader_fuzzer]=telnet
)
harnesses=("$@")
[ ${#harnesses[@]} -gt 0 ] ||
    harnesses=(reply_reader_fuzzer phase_machine_fuzzer device_frames_fuzzer image_records_fuzzer
        telnet_reader_fuzzer)

failed=()
summary=()
for harness in "${harnesses[@]}"; do
    work="build/fuzz/corpus/$harness"
    crashes="build/fuzz/crashes/$harness"
    log="build/fuzz/$harness.log"
    mkdir -p "$work" "$crashes"
    echo "== $harness: ${seconds} s"
    # New inputs go to the first folder only; the repository's seeds stay as they are.
    if ! "build/fuzz/tests/fuzz/$harness" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$crashes/" "$work" "tests/fuzz/corpus/${seeds[$harness]}" \
        >"$log" 2>&1; then
        tail -n 40 "$log"
        failed+=("$harness")
    fi
    done_line="$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true)"
    summary+=("$harness: ${done_line:-no DONE line, see $log}")
done

echo "== Summary"
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
    echo "Broken: ${failed[*]}. The inputs are in build/fuzz/crashes/; see README (Fuzzing) to add" \
        "one to tests/fuzz/corpus as a test." >&2
    exit 1
fi
