#!/usr/bin/env bash
# The build's packaging steps, each a command of its own so that tests run the very same:
#
#   package.sh dist DIST FILE...             copies the programs into DIST (made anew), signed
#   package.sh zip DIST ZIP                  the portable zip: the three programs of DIST
#   package.sh msi WXS DIST ICON VERSION MSI the Windows Installer package of DIST, signed
#
# Signing: when VORN_SIGN_PKCS12 names a PKCS#12 file (the code-signing certificate with its
# key and chain), every program and the package are signed with osslsigncode, SHA-256, with
# the password that VORN_SIGN_PASSWORD holds. The password reaches osslsigncode through a pipe,
# never a command line or a file; nothing of it is kept. Without VORN_SIGN_PKCS12 nothing is
# signed. A release that should stay valid after the certificate expires also needs a
# timestamp: VORN_SIGN_TIMESTAMP_URL names the timestamp service of the certificate's issuer.
set -euo pipefail

sign() {  # sign FILE
  [ -n "${VORN_SIGN_PKCS12:-}" ] || return 0
  if [ ! -f "$VORN_SIGN_PKCS12" ]; then
    echo "package.sh: VORN_SIGN_PKCS12 names no file: $VORN_SIGN_PKCS12" >&2
    exit 1
  fi
  if [ -z "${VORN_SIGN_PASSWORD+set}" ]; then
    echo "package.sh: VORN_SIGN_PKCS12 is set but VORN_SIGN_PASSWORD is not" >&2
    exit 1
  fi
  local timestamp=()
  [ -z "${VORN_SIGN_TIMESTAMP_URL:-}" ] || timestamp=(-ts "$VORN_SIGN_TIMESTAMP_URL")
  rm -f "$1.signed"
  osslsigncode sign -pkcs12 "$VORN_SIGN_PKCS12" -readpass <(printf '%s' "$VORN_SIGN_PASSWORD") \
    -h sha256 -n VORN "${timestamp[@]}" -in "$1" -out "$1.signed" >/dev/null
  mv "$1.signed" "$1"
  echo "package.sh: signed $(basename "$1")"
}

case "${1:-}" in
  dist)
    dist=$2
    shift 2
    rm -rf "$dist"
    mkdir -p "$dist"
    cp "$@" "$dist"/
    for file in "$@"; do sign "$dist/$(basename "$file")"; done
    ;;
  zip)
    dist=$2 zip=$3
    mkdir -p "$(dirname "$zip")"
    rm -f "$zip"
    (cd "$dist" && zip -q -X "$zip" vorn.exe vorn-app.exe vorn_shell.dll)
    ;;
  msi)
    wxs=$2 dist=$3 icon=$4 version=$5 msi=$6
    mkdir -p "$(dirname "$msi")"
    rm -f "$msi"
    # wixl takes only relative source paths: everything the package holds is gathered in one
    # folder first.
    work="$msi.parts"
    rm -rf "$work"
    mkdir -p "$work/dist"
    cp "$dist"/vorn.exe "$dist"/vorn-app.exe "$dist"/vorn_shell.dll "$work/dist"/
    cp "$icon" "$work/vorn.ico"
    cp "$wxs" "$work/vorn.wxs"
    (cd "$work" && wixl -a x64 -D "Version=$version" -D Dist=dist -D Icon=vorn.ico -o "$msi" vorn.wxs)
    rm -rf "$work"
    # wixl drops IncludeMaximum: the row that finds the versions to replace is written again
    # with its maximum included (minimum 256 + maximum 512), so that the same version, built
    # again, replaces itself too.
    upgrade_code=$(sed -n 's/.*<Upgrade Id="\([^"]*\)".*/{\1}/p' "$wxs")
    msibuild "$msi" -q "DELETE FROM \`Upgrade\` WHERE \`ActionProperty\` = 'VORN_REPLACED'" \
      -q "INSERT INTO \`Upgrade\` (\`UpgradeCode\`, \`VersionMin\`, \`VersionMax\`, \`Attributes\`, \`ActionProperty\`)
          VALUES ('$upgrade_code', '0.0.0', '$version', 768, 'VORN_REPLACED')"
    sign "$msi"
    ;;
  *)
    echo "usage: package.sh dist DIST FILE... | zip DIST ZIP | msi WXS DIST ICON VERSION MSI" >&2
    exit 2
    ;;
esac
