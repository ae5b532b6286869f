#!/usr/bin/env bash
# The packages as a user gets them: the .deb built, checked by lintian,
# installed with dpkg, used from the installed copy and removed without a
# trace; the Windows .zip unpacked and its example run under Wine.
# Runs as root after the release and windows builds (as .ci/run does).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

build=build/package
rm -rf "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQSM_TESTS=OFF -DQSM_PYTHON=ON -DCMAKE_INSTALL_PREFIX=/usr
cmake --build "$build"
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/qsmrefine_*_amd64.deb)
python_deb=$(ls "$build"/python3-qsmrefine_*_amd64.deb)
for package in "$deb" "$python_deb"; do
  dpkg-deb -I "$package"
  dpkg-deb -c "$package"
done
lintian --allow-root --fail-on error,warning "$deb" "$python_deb"

dpkg -i "$deb" "$python_deb"
qsmrefine --version
(cd / && /usr/bin/python3 -c "import qsmrefine, numpy; print(qsmrefine.eigenvalues(numpy.eye(3))[0])")
man -w qsmrefine
man -l "$(man -w qsmrefine)" | head -20
work=$(mktemp -d)
cp /usr/share/doc/qsmrefine/examples/* "$work"
(cd "$work" && qsmrefine --check --names names.txt && qsmrefine --names names.txt --csv < /dev/null)
test -s "$work/QSM_R_benzenes.txt" && test -s "$work/QSM_C_benzenes.txt" && test -s "$work/QSM_C_benzenes.csv"
(cd "$work" && qsmrefine --no-wait benzenes.csv)
test -s "$work/benzenes_R.txt" && test -s "$work/benzenes_C.txt"
# The example notebook against the installed module, as a reader would run it.
(cd "$work" && jupyter-nbconvert --to notebook --execute --output executed.ipynb qsmrefine.ipynb)
test -s "$work/executed.ipynb"
rm -rf "$work"
dpkg -r python3-qsmrefine qsmrefine
for path in /usr/bin/qsmrefine /usr/share/doc/qsmrefine /usr/share/man/man1/qsmrefine.1.gz \
  /usr/share/doc/python3-qsmrefine /usr/lib/python3/dist-packages/qsmrefine.pyi \
  /usr/lib/python3/dist-packages/qsmrefine.cpython-*.so; do
  if [ -e "$path" ]; then echo "left behind after dpkg -r: $path"; exit 1; fi
done
for package in qsmrefine python3-qsmrefine; do
  if dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q " installed"; then
    echo "dpkg still holds $package"
    exit 1
  fi
done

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
