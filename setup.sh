#!/bin/sh
# Sets up a Debian machine for qsmrefine and does one job:
#   ./setup.sh example   build the program and run it on the example data
#   ./setup.sh test      build everything and run every test
# Installs the Debian packages the job needs when they are missing: as root
# directly, otherwise through sudo; when neither is possible it prints the
# apt-get line to run and stops.
set -eu
cd "$(dirname "$0")"

build_packages="cmake ninja-build g++ libcli11-dev help2man libeigen3-dev libspectra-dev libstb-dev"
test_packages="libgtest-dev libgmock-dev libbenchmark-dev liblapack-dev python3-numpy python3-pandas util-linux
  pybind11-dev python3-dev python3-pytest python3-matplotlib python3-scipy chromium"

case "${1:-}" in
  example) preset=example; packages=$build_packages ;;
  test) preset=dev; packages="$build_packages $test_packages" ;;
  *)
    echo "usage: ./setup.sh example | test" >&2
    exit 2
    ;;
esac

missing=""
for package in $packages; do
  if ! dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $package"
  fi
done

if [ -n "$missing" ]; then
  install="apt-get install -y --no-install-recommends$missing"
  if [ "$(id -u)" = 0 ]; then
    apt-get update
    DEBIAN_FRONTEND=noninteractive $install
  elif command -v sudo >/dev/null 2>&1 && { sudo -n true 2>/dev/null || [ -t 0 ]; }; then
    # sudo asks for the password at a terminal; without one it must not need it.
    sudo apt-get update
    sudo DEBIAN_FRONTEND=noninteractive $install
  else
    echo "These Debian packages are missing:$missing" >&2
    echo "Install them as root, then run ./setup.sh $1 again:" >&2
    echo "  apt-get update && $install" >&2
    exit 1
  fi
fi

cmake --workflow --preset "$preset"
