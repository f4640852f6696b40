#!/usr/bin/env bash
# scripts/setup.sh's deb-src entry, made in an apt folder of the test's own with apt-get
# standing in: derived from one-line sources and from deb822 sources alike, and made once, so
# that running the set-up again (as every new clone does) adds no line and updates the
# package lists no second time.
#
#   setup_sources.sh SOURCE_DIR SCRATCH_DIR
set -uo pipefail
source_dir=$1
scratch=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { if [ "$2" = "$3" ]; then echo "ok: $1"; else fail "$1: expected [$2], got [$3]"; fi; }

rm -rf "$scratch"
mkdir -p "$scratch"
trap 'rm -rf "$scratch"' EXIT
export VORN_APT_ETC
# shellcheck source=../../scripts/setup.sh
. "$source_dir/scripts/setup.sh"
updates=0
apt-get() { [ "$1" = update ] && updates=$((updates + 1)); }

echo "== one-line sources"
VORN_APT_ETC="$scratch/one-line" apt_etc="$scratch/one-line"
mkdir -p "$apt_etc/sources.list.d"
printf '%s\n' 'deb file:/srv/mirror/debian bookworm main' '# deb file:/srv/old/debian buster main' \
  'deb file:/srv/mirror/debian-security bookworm-security main' >"$apt_etc/sources.list"
printf 'deb file:/srv/mirror/other stable main\n' >"$apt_etc/sources.list.d/other.list"
for run in 1 2 3; do add_deb_src; done
check "the derived entry" "deb-src file:/srv/mirror/debian bookworm main
deb-src file:/srv/mirror/debian-security bookworm-security main" "$(cat "$apt_etc/sources.list.d/vorn-deb-src.list")"
check "package list updates over three runs" 1 "$updates"
check "no deb822 file beside it" "" "$(ls "$apt_etc/sources.list.d" | grep sources)"

echo "== deb822 sources"
updates=0
apt_etc="$scratch/deb822"
mkdir -p "$apt_etc/sources.list.d"
printf '%s\n' 'Types: deb' 'URIs: file:/srv/mirror/debian' 'Suites: bookworm bookworm-updates' 'Components: main' \
  >"$apt_etc/sources.list.d/debian.sources"
for run in 1 2; do add_deb_src; done
check "the derived entry" "Types: deb-src
URIs: file:/srv/mirror/debian
Suites: bookworm bookworm-updates
Components: main" "$(cat "$apt_etc/sources.list.d/vorn-deb-src.sources")"
check "package list updates over two runs" 1 "$updates"

echo "setup sources: $failures failure(s)"
[ "$failures" -eq 0 ]
