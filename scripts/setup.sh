#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine, as root.
# Safe to run again: every step checks whether its work is already done.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
deps=${VORN_DEPS:-$here/deps}

packages=(
  cmake ninja-build make git ca-certificates
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
  wine wine64
  googletest nlohmann-json3-dev libstb-dev
  xvfb xauth x11-utils xdotool imagemagick icoutils
  python3 python3-fonttools fonts-dejavu-core
  dpkg-dev
  wixl msitools osslsigncode openssl zip unzip
)
# npm: Debian's package, unless the machine already has a Node.js that brings its own.
command -v npm >/dev/null 2>&1 || packages+=(npm)

install_packages() {
  local missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

# A deb-src entry mirroring the machine's own deb entries, so `apt-get source` works
# without naming any host here. Made once: a later run, or a new clone on the same machine,
# finds it and neither adds it again nor updates the package lists again.
apt_etc=${VORN_APT_ETC:-/etc/apt}  # tests point it at a folder of their own
add_deb_src() {
  local out="$apt_etc/sources.list.d/vorn-deb-src.sources" list="$apt_etc/sources.list.d/vorn-deb-src.list"
  if [ -f "$out" ] || [ -f "$list" ]; then return 0; fi
  local sources="" lines="" f
  for f in "$apt_etc"/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    if grep -q '^Types:.*\bdeb\b' "$f" && grep -q 'debian' "$f"; then
      sources+=$(sed -e 's/^Types:.*/Types: deb-src/' "$f")$'\n\n'
    fi
  done
  for f in "$apt_etc/sources.list" "$apt_etc"/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    local derived
    derived=$(sed -n -E 's/^deb([[:space:]])/deb-src\1/p' "$f" | grep debian || true)
    [ -z "$derived" ] || lines+="$derived"$'\n'
  done
  if [ -z "$sources" ] && [ -z "$lines" ]; then
    echo "setup: no Debian apt source to derive a deb-src entry from" >&2
    exit 1
  fi
  [ -z "$sources" ] || printf '%s' "$sources" >"$out"
  [ -z "$lines" ] || printf '%s' "$lines" >"$list"
  apt-get update
}

fetch_imgui() {
  mkdir -p "$deps"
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

# Sourced by a test, it only defines the steps.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  install_packages
  fetch_imgui
  fetch_font
  echo "setup: ready (deps in $deps)"
fi
