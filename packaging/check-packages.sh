#!/usr/bin/env bash
# The packages as a user gets them: the .deb built, checked by lintian,
# installed with dpkg, used from the installed copy and removed without a
# trace; the Windows .zip unpacked and its example run under Wine.
# Runs as root after the release and windows builds (as .ci/run does).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

cmake --preset release
cmake --build build/release
(cd build/release && cpack -G DEB)
deb=$(ls build/release/qsmrefine_*_amd64.deb)
dpkg-deb -c "$deb"
lintian --allow-root --fail-on error,warning "$deb"

dpkg -i "$deb"
qsmrefine --version
man -w qsmrefine
man -l "$(man -w qsmrefine)" | head -20
work=$(mktemp -d)
cp /usr/share/doc/qsmrefine/examples/* "$work"
(cd "$work" && qsmrefine --check --names names.txt && qsmrefine --names names.txt --csv < /dev/null)
test -s "$work/QSM_R_benzenes.txt" && test -s "$work/QSM_C_benzenes.txt" && test -s "$work/QSM_C_benzenes.csv"
rm -rf "$work"
dpkg -r qsmrefine
for path in /usr/bin/qsmrefine /usr/share/doc/qsmrefine /usr/share/man/man1/qsmrefine.1.gz; do
  if [ -e "$path" ]; then echo "left behind after dpkg -r: $path"; exit 1; fi
done
if dpkg-query -W -f='${Status}\n' qsmrefine 2>/dev/null | grep -q installed; then
  dpkg-query -W -f='${Status}\n' qsmrefine | grep -q not-installed || { echo "dpkg still holds qsmrefine"; exit 1; }
fi

(cd build/windows && cpack -G ZIP)
zip=$(ls build/windows/qsmrefine-*-windows-x86_64.zip)
unzip -l "$zip"
work=$(mktemp -d)
unzip -q "$zip" -d "$work"
folder=$(ls -d "$work"/qsmrefine-*)
(cd "$folder/examples" && "$root/cmake/wine-run" "$root/build/windows/wineprefix" ../qsmrefine.exe < /dev/null)
test -s "$folder/examples/QSM_R_benzenes.txt" && test -s "$folder/examples/QSM_C_benzenes.txt"
rm -rf "$work"
echo "packages: the .deb and the .zip work as installed"
