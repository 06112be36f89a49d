#!/usr/bin/env bash
# The boundary check itself: it passes a tree whose app/ includes only the
# driver's interface, and fails one that reaches further in, however the
# include is spelt, and a program linked to the driver's library.
#
# usage: tst_boundarycheck.sh <check script> <a program linked to the driver>
set -euo pipefail
check=${1:?usage: tst_boundarycheck.sh <check script> <linked program>}
linked=${2:?usage: tst_boundarycheck.sh <check script> <linked program>}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/app/window"

expect() {
  local want=$1 got=0
  shift
  bash "$check" "$@" >/dev/null || got=1
  [ "$got" = "$want" ] || { echo "check-boundary.sh $* gave $got, wanted $want"; exit 1; }
}

printf '#include "driver/RovixExports.h"\n#include "app/driver/DriverLibrary.h"\n' > "$work/app/window/A.cpp"
expect 0 "$work"
for line in '#include "driver/logic/MailCheckTexts.h"' '  #  include <driver/Driver.h>' \
            '#include "../../driver/pages/DriverPage.h"'; do
  printf '%s\n' "$line" > "$work/app/window/B.h"
  expect 1 "$work"
done
rm "$work/app/window/B.h"
expect 1 "$work" "$linked"
echo "the boundary check tells the driver's interface from its insides"
