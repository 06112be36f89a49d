#!/usr/bin/env bash
# Runs every benchmark of an existing build and prints each one's figures.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
status=0
for b in $(find "$build" -type f -name 'bench_*' -perm -u+x | sort); do
  echo "== $(basename "$b")"
  QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 "$b" || status=1
done
exit $status
