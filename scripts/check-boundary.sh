#!/usr/bin/env bash
# The program reaches the web-mail driver only through driver/RovixExports.h
# and loads it at run time. Fails when a file under app/ includes anything
# else from driver/, or when the built program names the driver's library
# among the libraries it needs to start.
#
# usage: check-boundary.sh <source tree> [<built program>]
set -euo pipefail
src=${1:?usage: check-boundary.sh <source tree> [<built program>]}
program=${2:-}
failed=0

# Any include that reaches into driver/, spelt from the root or relative.
includes=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([.][.]/)*driver/' "$src/app" \
             --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' || true)
inside=$(printf '%s\n' "$includes" | grep -vE '["<]driver/RovixExports[.]h[">]' | grep -v '^$' || true)
if [ -n "$inside" ]; then
  echo "app/ includes the driver's own files; only driver/RovixExports.h is its interface:"
  printf '%s\n' "$inside"
  failed=1
fi

if [ -n "$program" ]; then
  [ -f "$program" ] || { echo "no program at $program"; exit 1; }
  if command -v readelf >/dev/null; then
    needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  else
    needed=$(objdump -p "$program" | awk '$1 == "NEEDED" { print $2 }')
  fi
  if printf '%s\n' "$needed" | grep -qiE '^(lib)?rovix[^/]*[.](so|dll)'; then
    echo "$program needs the driver's library to start; it must load it at run time:"
    printf '%s\n' "$needed" | grep -iE 'rovix'
    failed=1
  fi
fi

exit "$failed"
