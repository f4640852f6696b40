#!/usr/bin/env bash
# The release files beside dist/: the portable zip holds exactly the three programs of dist/,
# and dist/ holds nothing else; with a code-signing certificate given through the environment,
# the packaging signs every program and the installer so that osslsigncode verifies each, and
# without one it signs nothing. The certificate is a throwaway one made here.
#
#   packages.sh BUILD_DIR WXS ICON VORN_EXE VORN_APP_EXE VORN_SHELL_DLL
set -uo pipefail
build=$1
wxs=$2
icon=$3
shift 3
programs=("$@")
here=$(cd "$(dirname "$0")" && pwd)
package="$here/../../installer/package.sh"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }

dist="$build/dist"
zip=$(ls "$build"/release/VORN-*-x64.zip)
msi=$(ls "$build"/release/VORN-*-x64.msi)
version=${zip##*/VORN-}
version=${version%-x64.zip}

echo "== dist/ and the zip"
[ "$(ls "$dist" | sort | tr '\n' ' ')" = "vorn-app.exe vorn.exe vorn_shell.dll " ] && ok "dist/ holds the three programs" ||
  fail "dist/ holds $(ls "$dist" | tr '\n' ' ')"
[ "$msi" = "$build/release/VORN-$version-x64.msi" ] && ok "the installer is VORN-$version-x64.msi" || fail "no installer of $version"
[ "$(unzip -Z1 "$zip" | sort | tr '\n' ' ')" = "vorn-app.exe vorn.exe vorn_shell.dll " ] && ok "the zip holds the three programs" ||
  fail "the zip holds $(unzip -Z1 "$zip" | tr '\n' ' ')"
for file in vorn.exe vorn-app.exe vorn_shell.dll; do
  unzip -p "$zip" "$file" | cmp -s - "$dist/$file" && ok "the zip's $file is dist/'s" || fail "the zip's $file differs from dist/'s"
done

signed() { osslsigncode verify -CAfile "$2" -in "$1" 2>&1 | grep -q '^Signature verification: ok'; }
if [ -z "${VORN_SIGN_PKCS12:-}" ]; then
  echo "== without a certificate nothing is signed"
  for file in "$dist"/*.exe "$dist"/*.dll "$msi"; do
    osslsigncode extract-signature -in "$file" -out /dev/null >/dev/null 2>&1 && fail "$(basename "$file") is signed" ||
      ok "$(basename "$file") is not signed"
  done
fi

echo "== with a throwaway certificate everything is signed"
work="$build/signing-test"
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
password=$(head -c 18 /dev/urandom | base64)
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
  -subj "/CN=VORN throwaway signing" -addext extendedKeyUsage=codeSigning >/dev/null 2>&1
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/cert.p12" -passout fd:3 3<<<"$password"
export VORN_SIGN_PKCS12="$work/cert.p12" VORN_SIGN_PASSWORD="$password"
bash "$package" dist "$work/dist" "${programs[@]}" >/dev/null || fail "signing the programs failed"
bash "$package" msi "$wxs" "$work/dist" "$icon" "$version" "$work/VORN.msi" >/dev/null 2>&1 || fail "making the signed installer failed"
for file in "$work"/dist/vorn.exe "$work"/dist/vorn-app.exe "$work"/dist/vorn_shell.dll "$work/VORN.msi"; do
  signed "$file" "$work/cert.pem" && ok "$(basename "$file") is signed and verifies" || fail "$(basename "$file") does not verify"
done

echo "== a wrong password, or none, signs nothing and fails"
cp "${programs[0]}" "$work/unsigned.exe"
VORN_SIGN_PASSWORD=wrong bash "$package" dist "$work/wrong" "$work/unsigned.exe" >/dev/null 2>&1 &&
  fail "a wrong password was taken" || ok "a wrong password fails the packaging"
(unset VORN_SIGN_PASSWORD; bash "$package" dist "$work/none" "$work/unsigned.exe" >/dev/null 2>&1) &&
  fail "no password was taken" || ok "a certificate without a password fails the packaging"

echo "packages: $failures failure(s)"
[ "$failures" -eq 0 ]
