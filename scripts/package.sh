#!/usr/bin/env bash
# Builds the Debian package of brindle-gui, brindle-flash and brindle-devsim with Debian's own
# compiler and linker flags, and prints its path last.
# Usage: scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
# dpkg-dev: dpkg-buildflags and dpkg-shlibdeps, which finds the package's dependencies; file:
# CPack's test for the programs to look at.
scripts/install-deps.sh dpkg-dev file >&2

cmake --preset package \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >&2
cmake --build --preset package -j "$(nproc)" >&2
rm -f build/package/*.deb
(cd build/package && cpack -G DEB >&2)
ls "$PWD"/build/package/*.deb
