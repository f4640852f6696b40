#!/usr/bin/env bash
# Sets up the machine, builds everything for Windows and runs every test under Wine.
# Extra arguments go to ctest (for example -R path to run a subset).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

scripts/setup.sh
cmake --preset windows
cmake --build --preset windows

build="$here/build/windows"
scripts/wine-session.sh start "$build"
trap 'scripts/wine-session.sh stop "$build"' EXIT
ctest --preset windows "$@"
