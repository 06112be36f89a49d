#!/usr/bin/env bash
# Installs the build into a temporary prefix and starts the installed program
# as a new user would: its data goes to the per-user folder, which the first
# start fills with the installation's settings, and the driver is loaded.
set -euo pipefail
build=${1:?usage: tst_install.sh <build directory>}
work=$(mktemp -d)
trap 'kill "${pid:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/zentrio lib/zentrio/zentrio lib/zentrio/librovix.so lib/zentrio/update_effect lib/zentrio/help.htm \
         share/applications/org.zentrio.Zentrio.desktop \
         share/icons/hicolor/scalable/apps/org.zentrio.Zentrio.svg \
         share/metainfo/org.zentrio.Zentrio.metainfo.xml; do
  [ -e "$work/prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done

version=$("$work/prefix/bin/zentrio" --version)
[[ $version == "Zentrio+ "* ]] || { echo "unexpected --version: $version"; exit 1; }

export HOME=$work/home
unset XDG_DATA_HOME XDG_CONFIG_HOME
mkdir -p "$HOME"
data=$HOME/.local/share/Zentrio+
(umask 022; exec "$work/prefix/bin/zentrio") > "$work/log" 2>&1 &
pid=$!

loaded=
for _ in $(seq 300); do
  if grep -q librovix.so "/proc/$pid/maps" 2>/dev/null && [ -e "$data/SETTINGS/DLL.txt" ]; then
    loaded=yes
    break
  fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$loaded" ]; then
  echo "the installed program did not start its main window with its data in $data"
  cat "$work/log"
  exit 1
fi

for f in accounts.txt Autorization.txt logout.txt; do
  [ -s "$data/SETTINGS/$f" ] || [ "$f" = accounts.txt ] || { echo "missing setting: $f"; exit 1; }
  [ -e "$data/SETTINGS/$f" ] || { echo "missing setting: $f"; exit 1; }
done
for f in INBOX SENT DRAFTS REMOVED ATTACHMENTS; do
  [ -d "$data/MAIL/$f" ] || { echo "missing folder: MAIL/$f"; exit 1; }
done
# No service is set until the user gives one: nothing points at whatever
# listens on a port of this computer.
if [ -e "$data/SETTINGS/deployment.txt" ] && grep -qaE 'https?://' "$data/SETTINGS/deployment.txt"; then
  echo "the first start set a service address:"; cat "$data/SETTINGS/deployment.txt"; exit 1
fi
[ "$(stat -c %a "$data/SETTINGS/accounts.txt")" = 600 ] || { echo "accounts.txt is readable by others"; exit 1; }
[ -e "$data/help.htm" ] || { echo "the help page was not copied"; exit 1; }
# The user's data is theirs alone, whatever the umask the program met.
open=$(find "$data" \( -type f -perm /077 \) -o \( -type d -perm /077 \))
[ -z "$open" ] || { echo "readable by others: $open"; exit 1; }
# Nothing is written beside the installed program.
[ ! -e "$work/prefix/lib/zentrio/SETTINGS" ] || { echo "settings written into the program folder"; exit 1; }
echo "installed program runs with its data in the per-user folder"
