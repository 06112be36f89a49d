#!/usr/bin/env bash
# Builds one campaign's test program and runs it in full, printing its own
# lines of interest and its summary line; fails when a case failed or the
# summary never came.
# usage: campaign.sh <target> <program below the build folder> <summary prefix> <lines to show> [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
target=$1 program=$2 summary=$3 shown=$4
build=${5:-build}
if [ ! -d "$build" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j2 --target "$target"
status=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT
QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 \
  "$build/$program" -full >"$log" 2>&1 || status=1
grep -E "$shown" "$log" || true
grep "^$summary" "$log" || { echo "$summary: the campaign did not finish"; status=1; }
exit $status
