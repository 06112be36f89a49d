#!/usr/bin/env bash
# Fuzzes the parsers and the readers of our own files with libFuzzer, under
# AddressSanitizer and UBSan: builds the harnesses of fuzz/ in build-fuzz/,
# renders seed pages from the local web-mail service's templates in every
# markup style, then runs each harness, one after another, for a fixed number
# of executions. Prints the executions, their speed and the crashes of each;
# exits non-zero when any harness crashed. Not part of ./test.
#
#   scripts/fuzz.sh [executions per harness, default 1000000] [harness ...]
#
# A crash's input is kept as build-fuzz/fuzz-crashes/<harness>-crash-<hash>;
# run it again with build-fuzz/fuzz/fuzz_<harness> <that file>. The corpus
# each harness grows is kept in build-fuzz/fuzz-work/<harness> for the next run.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-1000000}
shift || true
all=(messageheader headerrewriters inboxtable messagepage attachmentlist messageimages safefilename settings bodywords)
harnesses=("${@:-${all[@]}}")

scripts/install-deps.sh --fuzz
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZENTRIO_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target fuzz

seeds=build-fuzz/fuzz-seeds
rm -rf "$seeds"
build-fuzz/fuzz/zentrio_fuzz_seeds demo/service-data.json "$seeds" >/dev/null
mkdir -p build-fuzz/fuzz-crashes build-fuzz/fuzz-logs

# The longest input tried: the header reader reads in 4096-byte blocks, so its
# inputs reach past one; a page seed holds a few inbox rows or one message.
max_len() {
  case $1 in
    messageheader) echo 12288 ;;
    safefilename) echo 1024 ;;
    settings) echo 4096 ;;
    *) echo 8192 ;;
  esac
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=0
printf '%-16s %12s %10s %8s\n' harness executions exec/s crashes
for h in "${harnesses[@]}"; do
  bin=build-fuzz/fuzz/fuzz_$h
  [ -x "$bin" ] || { echo "no harness $h" >&2; exit 2; }
  work=build-fuzz/fuzz-work/$h
  log=build-fuzz/fuzz-logs/$h.log
  mkdir -p "$work" "$seeds/$h"
  start=$(date +%s.%N)
  rc=0
  "$bin" -runs="$runs" -max_len="$(max_len "$h")" -timeout=25 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="build-fuzz/fuzz-crashes/$h-" \
    "$work" "$seeds/$h" "fuzz/corpus/$h" >"$log" 2>&1 || rc=$?
  end=$(date +%s.%N)
  executed=$(awk '/stat::number_of_executed_units/ {print $2}' "$log" | tail -n 1)
  if [ -z "$executed" ]; then
    # A crash ends the run before the final figures: the last status line has them.
    executed=$(grep -oE '^#[0-9]+' "$log" | tail -n 1 | tr -d '#')
  fi
  executed=${executed:-0}
  speed=$(awk -v n="$executed" -v s="$start" -v e="$end" 'BEGIN { t = e - s; printf "%d", (t > 0 ? n / t : 0) }')
  crashes=0
  if [ "$rc" -ne 0 ]; then
    crashes=1
    failed=1
  fi
  printf '%-16s %12s %10s %8s\n' "$h" "$executed" "$speed" "$crashes"
  if [ "$crashes" -ne 0 ]; then
    grep -E 'ERROR: |runtime error|broken promise|Test unit written to' "$log" | head -n 5 | sed 's/^/    /'
  fi
done
exit "$failed"
