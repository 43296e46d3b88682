#!/usr/bin/env bash
# The manual page's ENVIRONMENT section names every variable the program reads itself.
#     manual_page_test.sh SOURCE_FOLDER
set -euo pipefail
source=$1
page=$source/packaging/pelto.1

read_names=$(cd "$source" && grep -rhoE 'getenv\("[A-Za-z_][A-Za-z0-9_]*"\)' \
    app engine setup platform | sed -E 's/.*"(.*)".*/\1/' | LC_ALL=C sort -u)
# The tags of the section: the `.B NAME` line after each `.TP`.
documented=$(awk '/^\.SH / { inside = ($2 == "ENVIRONMENT") }
    inside && tag && /^\.B / { print $2 } { tag = inside && /^\.TP/ }' "$page" |
    LC_ALL=C sort -u)

[ -n "$read_names" ] || { echo "FAIL: found no getenv call in the sources"; exit 1; }
missing=$(LC_ALL=C comm -23 <(echo "$read_names") <(echo "$documented"))
if [ -n "$missing" ]; then
    echo "FAIL: read by the program but not in the manual page's ENVIRONMENT: $(tr '\n' ' ' <<<"$missing")"
    exit 1
fi
echo "ENVIRONMENT names every variable read: $(tr '\n' ' ' <<<"$read_names")"
