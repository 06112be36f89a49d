#!/usr/bin/env bash
# Kills every writing operation at every one of its file-system calls and
# checks the data directory after each kill; prints, per operation, the kill
# points tried and the losses found (target 0), then the full-disk cases when
# run as root. ./test runs a sample of the kill points; this runs them all.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -d "$build" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j2 --target tst_killcampaign tst_fulldisk
status=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT
ZENTRIO_KILL_EVERY=1 QT_QPA_PLATFORM=offscreen "$build/tests/tst_killcampaign" >"$log" 2>&1 || status=1
grep -E '^(FAIL|   Loc|kill at call)' "$log" || true
grep '^kill campaign' "$log"
# "<operation>: <tried> kill points tried of <calls> calls, <losses> losses, ..."
grep '^kill campaign' "$log" | sed 's/^kill campaign | [^:]*: //' \
  | awk '{ tried += $1; lost += $8 } END { print "kill campaign: " tried " kill points tried, " lost " losses (target 0)" }'
if [ "$(id -u)" = 0 ]; then
  QT_QPA_PLATFORM=offscreen "$build/tests/tst_fulldisk" >"$log" 2>&1 || status=1
  grep -E '^(full disk|FAIL|   Loc)' "$log"
  grep '^full disk' "$log" | awk '{ n++; if ($0 !~ / 0 damaged files, 0 leftovers$/) bad++ } END { print "full disk: " n " cases, " bad + 0 " with damaged files or leftovers (target 0)" }'
else
  echo "full disk: skipped (mounting a small file system needs root)"
fi
exit $status
