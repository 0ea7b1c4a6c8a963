#!/usr/bin/env bash
# Checks that the architecture page stays true to the tree: every path it names exists, every folder under src/
# is named, and no source file carries a Windows unit name (u*.cpp, UnitComp_*).
set -u
cd "$(dirname "$0")/.."
page=docs/ARCHITECTURE.md
fail=0
while read -r path; do
    [ -e "$path" ] || { echo "$page names $path, which does not exist"; fail=1; }
done < <(grep -oE '`(src|tests|tools|bench|scripts|docs)/[^` ]+`' "$page" | tr -d '`' | sort -u)
while read -r dir; do
    grep -qF "\`$dir/\`" "$page" || { echo "$page does not name the folder $dir/"; fail=1; }
done < <(find src -mindepth 1 -type d | sort)
while read -r file; do
    echo "file named after a Windows unit: $file"
    fail=1
done < <(find src tests tools bench -type f \( -name 'u[A-Z]*.cpp' -o -name 'u[A-Z]*.h' -o -name 'UnitComp_*' \))
[ "$fail" -eq 0 ] && echo "layout and architecture page agree"
exit "$fail"
