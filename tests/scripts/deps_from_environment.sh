#!/usr/bin/env bash
# VORN_DEPS in the environment reaches CMake: a configuration given a folder without the
# dependencies stops and names that folder, although the source tree's deps/ is complete.
#
#   deps_from_environment.sh SOURCE_DIR SCRATCH_DIR
set -uo pipefail
source_dir=$1
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch/empty-deps"
trap 'rm -rf "$scratch"' EXIT
out=$(VORN_DEPS="$scratch/empty-deps" cmake -S "$source_dir" -B "$scratch/build" -G Ninja -DBUILD_TESTING=OFF \
  -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/toolchain-mingw64.cmake" 2>&1)
rc=$?
if [ "$rc" -ne 0 ] && tr -s " \n" "  " <<<"$out" | grep -qF "$scratch/empty-deps/imgui has no Dear ImGui sources"; then
  echo "ok: the configuration looked for Dear ImGui in VORN_DEPS"
  exit 0
fi
echo "FAIL: VORN_DEPS did not reach CMake (exit code $rc):"
echo "$out" | tail -n 5
exit 1
