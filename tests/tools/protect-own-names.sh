#!/bin/sh
# The driver refuses the profile and a system folder reached through a share of this machine by
# its own names, which Wine takes from the host: its name and the user's.
#   protect-own-names.sh WINE_RUN DRIVER
set -eu
computer=$(hostname | cut -d. -f1)
user=$(id -un)
out=$("$1" "$2" protect "\\\\$computer\\C\$\\ProgramData" "\\\\?\\UNC\\localhost\\C\$\\Users\\$user")
printf '%s\n' "$out"
[ "$(printf '%s\n' "$out" | grep -c '"refusal":{"kind":"SystemLocation"')" -eq 1 ]
[ "$(printf '%s\n' "$out" | grep -c '"refusal":{"kind":"UserProfile"')" -eq 1 ]
