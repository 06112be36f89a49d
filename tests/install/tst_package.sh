#!/usr/bin/env bash
# Builds the Debian package from the build and checks what it holds: the files
# in their places, dependencies found by dpkg-shlibdeps, and a menu entry and
# AppStream data that their validators accept.
set -euo pipefail
build=${1:?usage: tst_package.sh <build directory>}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/out" >/dev/null)
deb=$(ls "$work"/out/*.deb)
dpkg-deb -x "$deb" "$work/root"
for f in usr/bin/zentrio usr/lib/zentrio/zentrio usr/lib/zentrio/librovix.so \
         usr/share/applications/org.zentrio.Zentrio.desktop \
         usr/share/icons/hicolor/scalable/apps/org.zentrio.Zentrio.svg \
         usr/share/metainfo/org.zentrio.Zentrio.metainfo.xml; do
  [ -e "$work/root/$f" ] || { echo "not in the package: $f"; exit 1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6webenginecore6 libqt6widgets6 libc6; do
  [[ $depends == *"$lib"* ]] || { echo "missing dependency $lib in: $depends"; exit 1; }
done
# An installed copy signs in where its user says, never at the demo's
# service: no file of the package, programs included, names its address.
demo=$(grep -rlaE '127\.0\.0\.1:8025|localhost:8025|webmail\.test' "$work/root" || true)
[ -z "$demo" ] || { echo "the demo service's address is in: $demo"; exit 1; }
desktop-file-validate "$work/root/usr/share/applications/org.zentrio.Zentrio.desktop"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/org.zentrio.Zentrio.metainfo.xml"
echo "package $(basename "$deb") is complete and valid"
