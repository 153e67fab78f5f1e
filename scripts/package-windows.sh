#!/usr/bin/env bash
# Builds brindle-flash.exe with the windows preset (mingw-w64, the C++ and mingw runtimes linked
# in) and packs it for Windows users with a short text on its use and the licence, as
# build/package-windows/brindle-flash-VERSION-windows-x64.zip, whose path it prints last.
# Usage: scripts/package-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 zip >&2

cmake --preset windows >/dev/null
nice -n 10 cmake --build --preset windows -j "$(nproc)" --target brindle-flash >&2
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows/CMakeCache.txt)
name=brindle-flash-$version-windows-x64
out=$PWD/build/package-windows
rm -rf "${out:?}/$name" "$out/$name.zip"
mkdir -p "$out/$name"

# The debugging information stays behind: it is most of the program's size.
x86_64-w64-mingw32-strip -o "$out/$name/brindle-flash.exe" build/windows/cli/brindle-flash.exe
# Texts with Windows' line ends, for any editor there.
sed 's/$/\r/' packaging/windows/README.txt >"$out/$name/README.txt"
{
    cat packaging/copyright
    printf '\n'
    cat packaging/windows/runtime-licences.txt
} | sed 's/$/\r/' >"$out/$name/LICENSE.txt"

# The same bytes from the same sources: no extra attributes, and in a git checkout the files
# dated by the last commit.
if stamp=$(git log -1 --format=%ct 2>/dev/null) && [ -n "$stamp" ]; then
    touch -d "@$stamp" "$out/$name" "$out/$name"/*
fi
(cd "$out" && zip -X -q -r "$name.zip" "$name")
echo "$out/$name.zip"
