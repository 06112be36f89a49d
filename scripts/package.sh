#!/usr/bin/env bash
# Builds the Debian package of Zentrio+ into build/ (zentrio-plus_<version>_<arch>.deb).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target zentrio rovix update_effect
(cd build && cpack -G DEB >/dev/null)
ls build/*.deb
