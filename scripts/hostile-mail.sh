#!/usr/bin/env bash
# Opens stored mail written to do harm in the real viewer: every kind of
# script, event attribute, frame, refresh, form, remote style sheet, image and
# embedded object, each pointed at a loopback server that counts every
# connection and at files outside the message's own directory. Prints the
# mails tried, the scripts run, the requests made without a click and the files
# read outside their message (target 0 each). ./test runs a sample; this tries
# every kind against every target.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -d "$build" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j2 --target tst_hostilemail
status=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT
QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 \
  "$build/tests/tst_hostilemail" -full >"$log" 2>&1 || status=1
grep -E '^(hostile mail finding|FAIL|   Loc)' "$log" || true
grep '^hostile mails' "$log" || { echo "hostile mails: the campaign did not finish"; status=1; }
exit $status
