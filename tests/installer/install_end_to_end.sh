#!/usr/bin/env bash
# The installer as a Windows user meets it, under Wine's own msiexec in a Wine prefix made
# afresh for this test (nothing of the test prefix's state): a silent install puts the three
# programs in Program Files\VORN, a Start menu entry for the window, an entry in the installed
# apps with the version and the icon, and "Delete with VORN" for every user with exactly the
# values that vorn.exe --register-shell writes for one user; the installed vorn.exe runs; the
# Explorer command made from the installed registration removes a chosen scratch item through
# its dialogs and keeps the one beside it; a newer version, and the same one built again,
# replace the installed one in place, and an older one is refused; a silent uninstall leaves nothing of the product behind, and what the user saved stays.
#
#   install_end_to_end.sh BUILD_DIR MSI WXS ICON SHELL_INVOKER_EXE
set -uo pipefail
build=$1
msi=$2
wxs=$3
icon=$4
invoker=$5
here=$(cd "$(dirname "$0")" && pwd)
app= driver=
# shellcheck source=../bin/vorn-app/gui_session.sh
. "$here/../bin/vorn-app/gui_session.sh"
# shellcheck source=../../scripts/window-picture.sh
. "$here/../../scripts/window-picture.sh"

version=$(sed -n 's/^ProductVersion\t//p' <(msiinfo export "$msi" Property | tr -d '\r'))
[ -n "$version" ] || { echo "FAIL: $msi names no ProductVersion"; exit 1; }
prefix="$build/install-test-prefix"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINELOADER=/usr/lib/wine/wine64
wine=/usr/lib/wine/wine64
detached() { setsid "$@" </dev/null >/dev/null 2>&1; }
# Everything runs from drive C, so that Wine finds its working folder there.
w() { (cd "$prefix/drive_c" && "$wine" "$@" </dev/null 2>/dev/null | tr -d '\r'); }
finish_prefix() {
  detached wineserver -k
  rm -rf "$prefix" "$prefix-home"
}
trap finish_prefix EXIT

echo "== a fresh prefix"
detached wineserver -k
rm -rf "$prefix" "$prefix-home"
# Nothing of the Linux host is reachable from it, from its first moment: its drives are made
# before Wine makes its own, so there is only C: (no z:), and the profile folders that Wine
# links to the home folder link to a scratch one, and then become plain folders.
mkdir -p "$prefix/dosdevices" "$prefix/drive_c" "$prefix-home"
ln -s ../drive_c "$prefix/dosdevices/c:"
HOME="$prefix-home" detached "$wine" wineboot -i
detached wineserver -w
check "drives" "c:" "$(ls "$prefix/dosdevices" | grep ':$' | tr '\n' ' ' | sed 's/ $//')"
find "$prefix/drive_c" -type l -print0 | while IFS= read -r -d '' link; do rm -f "$link" && mkdir "$link"; done
rm -rf "$prefix-home"
(setsid wineserver -p </dev/null >/dev/null 2>&1 &)
detached "$wine" wineboot
check "links under drive_c" 0 "$(find "$prefix/drive_c" -type l | wc -l)"
setup="$prefix/drive_c/setup"
mkdir -p "$setup"
cp "$msi" "$setup/VORN.msi"
cp "$invoker" "$setup/invoker.exe"
# The next version, from the same source and the same programs.
next_version="${version%.*}.$((${version##*.} + 1))"
for package in VORN-next VORN-next-again; do
  bash "$here/../../installer/package.sh" msi "$wxs" "$build/dist" "$icon" "$next_version" "$setup/$package.msi" \
    >/dev/null 2>&1 || fail "the next version's package could not be made"
done

# What the prefix holds: its files, and its registry keys as regedit exports them.
snapshot() {  # snapshot NAME
  (cd "$prefix/drive_c" && find . -path ./setup -prune -o -print | sort) >"$setup/files-$1"
  w regedit /E "C:\\setup\\registry-$1.reg"
  iconv -f UTF-16 -t UTF-8 "$setup/registry-$1.reg" | tr -d '\r' | grep '^\[' | sort >"$setup/keys-$1"
}
snapshot before

installed_entries() {  # the installed apps' entries named VORN, as "ProductCode version"
  w reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s |
    awk '/^HKEY/ { key = $0 } $1 == "DisplayName" && $3 == "VORN" { named[key] = 1 }
         $1 == "DisplayVersion" { version[key] = $3 }
         END { for (k in named) { n = split(k, parts, "\\"); print parts[n], version[k] } }'
}

echo "== a silent install"
w msiexec /i 'C:\setup\VORN.msi' /qn
check "msiexec /i exit code" 0 "$?"
programs="$prefix/drive_c/Program Files/VORN"
for file in vorn.exe vorn-app.exe vorn_shell.dll; do
  if cmp -s "$build/dist/$file" "$programs/$file"; then echo "ok: $file installed"; else fail "$file is not the one of dist/"; fi
done
check "files in Program Files\\VORN" 3 "$(find "$programs" -mindepth 1 | wc -l)"
# Windows puts a per-machine shortcut among every user's programs; Wine 8's msi among the
# installing user's.
shortcut=$(find "$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs" \
  "$prefix"/drive_c/users/*/AppData/Roaming/Microsoft/Windows/"Start Menu"/Programs -name VORN.lnk 2>/dev/null | head -n1)
if [ -n "$shortcut" ] && grep -aqF 'C:\Program Files\VORN\vorn-app.exe' "$shortcut"; then
  echo "ok: the Start menu entry VORN starts the installed vorn-app.exe"
else
  fail "no Start menu entry VORN for the installed vorn-app.exe"
fi
entries=$(installed_entries)
check "the installed apps' entry" "1 $version" "$(echo "$entries" | grep -c .) $(echo "$entries" | awk '{print $2}')"
product=$(echo "$entries" | awk 'NR == 1 {print $1}')
product_icon=$(w reg query 'HKLM\Software\Classes\Installer\Products' /s | sed -n 's/^ *ProductIcon *REG_SZ *//p' | head -n1)
icon_file="$prefix/drive_c/${product_icon#C:\\}"
icon_file=${icon_file//\\//}
if [ -n "$product_icon" ] && cmp -s "$icon" "$icon_file"; then
  echo "ok: the installed apps show the product icon"
else
  fail "the installed apps have no product icon ($product_icon)"
fi

echo "== the installed vorn.exe runs"
check "vorn.exe --version" "VORN $version" "$(w 'C:\Program Files\VORN\vorn.exe' --version)"

echo "== the machine's registration is the user's, key for key and value for value"
values_below() {  # values_below HIVE: every value of the command below HIVE\Software\Classes
  local key
  for key in "CLSID\\{8E5B2C41-6D3A-4F17-9C0B-51D2A7E4F108}" '*\shell\VORN.Delete' 'Directory\shell\VORN.Delete'; do
    w reg query "$1\\Software\\Classes\\$key" /s | sed -e "s/^HKEY_[A-Z_]*\\\\Software\\\\Classes\\\\//" -e '/^$/d' -e '/^reg: /d'
  done
}
machine=$(values_below HKLM)
w 'C:\Program Files\VORN\vorn.exe' --lang en --register-shell >/dev/null
w reg add 'HKCU\Software\VORN' /v Language /t REG_SZ /d en /f >/dev/null
w 'C:\Program Files\VORN\vorn.exe' --register-shell >/dev/null
user=$(values_below HKCU)
w 'C:\Program Files\VORN\vorn.exe' --unregister-shell >/dev/null
if [ -n "$machine" ] && [ "$machine" = "$user" ]; then
  echo "ok: the same $(echo "$machine" | grep -c REG_SZ) values"
else
  fail "the machine's registration differs from the user's:"
  diff <(echo "$machine") <(echo "$user")
fi
check "the user's registration removed again" "" "$(values_below HKCU)"

echo "== \"Delete with VORN\" from the installed registration"
scratch="$prefix/drive_c/scratch"
mkdir -p "$scratch/chosen dir/inner"
printf 'a\n' >"$scratch/chosen dir/inner/a.txt"
printf 'b\n' >"$scratch/beside.txt"
dialog_running() { marked_running "vorn-app.exe --dialog .*$1"; }
# Presses the confirming button (the right half of the dialog's foot row) of the dialog whose
# command line holds the text, until that dialog has gone.
confirm_dialog() {  # confirm_dialog TEXT
  local window= x y width height
  for _ in $(seq 100); do dialog_running "$1" && break; sleep 0.2; done
  window=$(x_window VORN)
  [ -n "$window" ] || return 1
  for _ in $(seq 10); do
    read -r x y width height <<<"$(window_box "$window")"
    [ -n "${height:-}" ] && xdotool mousemove "$((x + width * 3 / 4))" "$((y + height - 61))" click 1
    for _ in $(seq 20); do dialog_running "$1" || return 0; sleep 0.1; done
  done
  return 1
}
out=$(w 'C:\setup\invoker.exe' 'C:\scratch\chosen dir')
echo "$out"
case "$out" in *"verb registered for the machine"*) echo "ok: the command comes from the machine's registration" ;;
  *) fail "the command did not come from the machine's registration" ;; esac
confirm_dialog '--tone warning' || fail "the question took no press"
confirm_dialog '--tone error .*--no' || fail "the offer to delete permanently took no press"
for _ in $(seq 100); do marked_running 'vorn.exe --from-shell .*scratch' || break; sleep 0.2; done
[ ! -e "$scratch/chosen dir" ] && echo "ok: the chosen folder is gone" || fail "the chosen folder is still there"
[ -f "$scratch/beside.txt" ] && echo "ok: the item beside it stays" || fail "the item beside it went"
rm -rf "$scratch"

echo "== the next version replaces it in place"
w msiexec /i 'C:\setup\VORN-next.msi' /qn
check "msiexec /i of $next_version exit code" 0 "$?"
entries=$(installed_entries)
check "the installed apps' entries" "1 $next_version" "$(echo "$entries" | grep -c .) $(echo "$entries" | awk '{print $2}')"
check "files in Program Files\\VORN" 3 "$(find "$programs" -mindepth 1 | wc -l)"
check "the verb is registered" 1 "$(w reg query 'HKLM\Software\Classes\*\shell\VORN.Delete' | grep -c ExplorerCommandHandler)"

echo "== the same version built again replaces itself; an older one is refused"
w msiexec /i 'C:\setup\VORN-next-again.msi' /qn
check "msiexec /i of $next_version, built again, exit code" 0 "$?"
entries=$(installed_entries)
check "the installed apps' entries" "1 $next_version" "$(echo "$entries" | grep -c .) $(echo "$entries" | awk '{print $2}')"
w msiexec /i 'C:\setup\VORN.msi' /qn
[ "$?" -ne 0 ] && echo "ok: $version is refused over $next_version" || fail "$version was installed over $next_version"
entries=$(installed_entries)
check "the installed apps' entries" "1 $next_version" "$(echo "$entries" | grep -c .) $(echo "$entries" | awk '{print $2}')"

echo "== a silent uninstall leaves what the user saved, and nothing else"
saved_settings=$(find "$prefix"/drive_c/users/*/AppData/Roaming/VORN -type f 2>/dev/null | wc -l)
w msiexec /x 'C:\setup\VORN-next-again.msi' /qn
check "msiexec /x exit code" 0 "$?"
snapshot after
# What stays: the user's language and the window's storage; the user's classes key, which every
# profile of Windows has (a new Wine prefix has none until something is registered); Windows
# Installer's own folder and empty containers, which Windows keeps too; and what Wine keeps of
# the session and the display.
kept_keys='^\[HKEY_USERS\\S-[-0-9]+\\Software\\(VORN|Classes)\]$|^\[HKEY_USERS\\S-[-0-9]+\\Software\\Wine\\|^\[HKEY_LOCAL_MACHINE\\Software\\(Classes\\Installer|Microsoft\\Windows\\CurrentVersion\\Installer)(\\Features|\\Products|\\UpgradeCodes|\\UserData(\\S-1-5-18(\\Components|\\Products)?)?)?\]$|^\[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Video\\'
left_keys=$(comm -13 "$setup/keys-before" "$setup/keys-after" | grep -Ev "$kept_keys")
check "registry keys left" "" "$left_keys"
gone_keys=$(comm -23 "$setup/keys-before" "$setup/keys-after")
check "registry keys lost" "" "$gone_keys"
left_files=$(comm -13 "$setup/files-before" "$setup/files-after" | grep -Ev '^\./users/[^/]+/AppData/Roaming/VORN(/|$)|^\./users/[^/]+/Temp/|^\./windows/Installer$')
check "files left" "" "$left_files"
check "links under drive_c" 0 "$(find "$prefix/drive_c" -type l | wc -l)"
check "the user's language stays" en "$(w reg query 'HKCU\Software\VORN' /v Language | awk '$1 == "Language" {print $3}')"
check "the window's storage stays" "$saved_settings" "$(find "$prefix"/drive_c/users/*/AppData/Roaming/VORN -type f 2>/dev/null | wc -l)"
if [ "$saved_settings" -lt 1 ]; then fail "the dialogs saved no storage to keep"; fi
if iconv -f UTF-16 -t UTF-8 "$setup/registry-after.reg" | grep -qiE '8E5B2C41|VORN\.Delete|Program Files\\\\VORN'; then
  fail "the registry still names the product"
else
  echo "ok: the registry names the product nowhere"
fi

echo "install end to end: $failures failure(s)"
[ "$failures" -eq 0 ]
