#!/usr/bin/env bash
# A mail check against a web-mail service that misbehaves on purpose: slow
# pages, pages that never finish (waiting out the page limits), server errors,
# dropped connections, an inbox of 10,000 rows, markup that breaks the layout
# and 1,000 hostile attachment and image names. Prints the cases tried, the
# files found outside their message directory and the messages removed from
# the service without being stored whole (target 0 each). ./test runs a
# sample; this runs them all, which takes a quarter of an hour or more.
set -euo pipefail
exec "$(dirname "$0")/campaign.sh" tst_hostileservice tests/hostile/servicedata/tst_hostileservice "hostile service" '^(PASS|FAIL|   Loc|Totals)' "$@"
