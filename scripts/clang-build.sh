#!/usr/bin/env bash
# Builds the whole tree (the window, the command line, the tests, the benchmarks and the tools) with
# clang, the fuzzers' compiler, warnings as errors, and runs nothing: every file must build with
# both compilers. The gcc build runs the tests; this one only compiles and links, without
# optimisation or debug information and linked by lld, which keeps it to a few minutes (with
# ccache, less).
# Usage: scripts/clang-build.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh clang-14 lld

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake --preset clang "${launcher[@]}" >/dev/null
cmake --build --preset clang -j "$(nproc)"
