#!/usr/bin/env bash
# A mail check against a web-mail service that misbehaves on purpose: slow
# pages, pages that never finish (waiting out the page limits), server errors,
# dropped connections, an inbox of 10,000 rows, markup that breaks the layout
# and 1,000 hostile attachment and image names. Prints the cases tried, the
# files found outside their message directory and the messages removed from
# the service without being stored whole (target 0 each). ./test runs a
# sample; this runs them all, which takes a quarter of an hour or more.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -d "$build" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j2 --target tst_hostileservice
status=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT
QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 \
  "$build/tests/hostile/servicedata/tst_hostileservice" -full >"$log" 2>&1 || status=1
grep -E '^(PASS|FAIL|   Loc|Totals)' "$log" || true
grep '^hostile service' "$log" || { echo "hostile service: the campaign did not finish"; status=1; }
exit $status
