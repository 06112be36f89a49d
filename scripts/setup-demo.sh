#!/usr/bin/env bash
# Prepares a data directory for the demo: the message folders, the settings
# files with the demo accounts of the local web-mail service, a help page and a
# welcome message. Creates only what is missing; mail and settings the user
# already has are never touched.
set -euo pipefail
data=${1:?usage: setup-demo.sh <data directory>}
here=$(cd "$(dirname "$0")/.." && pwd)
# The user's mail and settings are theirs alone, as the program keeps them.
umask 077

mkdir -p "$data"/MAIL/{INBOX,SENT,DRAFTS,REMOVED,ATTACHMENTS} "$data"/SETTINGS

# Writes a file from CR LF lines unless it exists.
put() {
  local path=$1 mode=$2; shift 2
  [ -e "$path" ] && return 0
  local tmp
  tmp=$(mktemp "$path.XXXXXX")
  chmod "$mode" "$tmp"
  printf '%s' "$@" > "$tmp"
  mv "$tmp" "$path"
}

put "$data/SETTINGS/accounts.txt" 600 \
  $'Anna\r\n' $'anna@webmail.test\r\n' $'anna2026\r\n' \
  $'Ben\r\n' $'ben@webmail.test\r\n' $'ben2026\r\n'
put "$data/SETTINGS/Autorization.txt" 600 \
  $'0\r\n' $'0\r\n' $'1\r\n' $'1\r\n' $'0\r\n' $'0\r\n' $'30\r\n'
put "$data/SETTINGS/logout.txt" 600 'None'
put "$data/SETTINGS/deployment.txt" 600 \
  $'http://127.0.0.1:8025/\r\n' $'http://127.0.0.1:8025\r\n' $'http://127.0.0.1:8025\r\n' \
  $'webmail.test\r\n' $'http://127.0.0.1:8025/update/update_info.txt\r\n' \
  $'eAdlR12/iL5H9CwjLJlB152iX+w+cdu9ECNiRPwoc5w=\r\n'
# The release date of the driver the demo ships, and no check at start-up.
put "$data/SETTINGS/update.txt" 600 $'01.03.2026\r\n' $'Manual\r\n'

[ -e "$data/help.htm" ] || cp "$here/demo/help.htm" "$data/help.htm"

# A first message, so that a new user does not meet an empty window.
inbox="$data/MAIL/INBOX"
if [ -z "$(ls -A "$inbox")" ]; then
  mkdir -p "$inbox/0"
  { printf '%s\r\n' '<!>' '<!>' '<!>' '<!|welcome@zentrio.test|Zentrio+ team0>' \
      '<!Welcome to Zentrio+>' '<!Dec 12>' '<!1KB>'
    cat "$here/demo/welcome.html"; } > "$inbox/0.html.tmp"
  mv "$inbox/0.html.tmp" "$inbox/0.html"
fi
