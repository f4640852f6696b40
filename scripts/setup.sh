#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine, as root.
# Safe to run again: every step checks whether its work is already done.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
deps=${VORN_DEPS:-$here/deps}
mkdir -p "$deps"

packages=(
  cmake ninja-build make git ca-certificates
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
  wine wine64
  googletest nlohmann-json3-dev libstb-dev
  xvfb xauth x11-utils xdotool imagemagick icoutils
  python3 python3-fonttools fonts-dejavu-core
  dpkg-dev
)
# npm: Debian's package, unless the machine already has a Node.js that brings its own.
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

# A deb-src entry mirroring the machine's own deb entries, so `apt-get source` works
# without naming any host here.
add_deb_src() {
  local out=/etc/apt/sources.list.d/vorn-deb-src.sources
  [ -f "$out" ] && return 0
  local found=0
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    case "$f" in "$out") continue ;; esac
    if grep -q '^Types:.*\bdeb\b' "$f" && grep -q 'debian' "$f"; then
      sed -e 's/^Types:.*/Types: deb-src/' "$f" >>"$out"
      printf '\n' >>"$out"
      found=1
    fi
  done
  local list=/etc/apt/sources.list.d/vorn-deb-src.list
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    case "$f" in "$list") continue ;; esac
    if grep -qE '^deb[[:space:]].*debian' "$f"; then
      sed -n -E 's/^deb([[:space:]])/deb-src\1/p' "$f" | grep debian >>"$list" || true
      found=1
    fi
  done
  [ "$found" = 1 ] || { echo "setup: no Debian apt source to derive a deb-src entry from" >&2; exit 1; }
  apt-get update
}

fetch_imgui() {
  [ -f "$deps/imgui/imgui.h" ] && [ -f "$deps/imgui/backends/imgui_impl_win32.cpp" ] && return 0
  add_deb_src
  local work="$deps/imgui-src"
  rm -rf "$work" "$deps/imgui"
  mkdir -p "$work"
  (cd "$work" && apt-get source --download-only imgui)
  local dsc
  dsc=$(ls "$work"/imgui_*.dsc | head -n1)
  (cd "$work" && dpkg-source --no-check -x "$dsc" unpacked)
  mv "$work/unpacked" "$deps/imgui"
  rm -rf "$work"
}

fetch_font() {
  local out="$deps/cascadia"
  [ -f "$out/cascadia-mono-latin-300-normal.woff" ] && return 0
  rm -rf "$out" "$deps/font-pack"
  mkdir -p "$deps/font-pack" "$out"
  (cd "$deps/font-pack" && npm pack --silent @fontsource/cascadia-mono >/dev/null)
  tar -xzf "$deps"/font-pack/*.tgz -C "$deps/font-pack"
  cp "$deps"/font-pack/package/files/cascadia-mono-*-300-normal.woff "$out"/
  rm -rf "$deps/font-pack"
}

fetch_imgui
fetch_font
echo "setup: ready (deps in $deps)"
