#!/usr/bin/env bash
# Opens stored mail written to do harm in the real viewer: every kind of
# script, event attribute, frame, refresh, form, remote style sheet, image and
# embedded object, each pointed at a loopback server that counts every
# connection and at files outside the message's own directory. Prints the
# mails tried, the scripts run, the requests made without a click and the files
# read outside their message (target 0 each). ./test runs a sample; this tries
# every kind against every target.
set -euo pipefail
exec "$(dirname "$0")/campaign.sh" tst_hostilemail tests/tst_hostilemail "hostile mails" '^(hostile mail finding|FAIL|   Loc)' "$@"
