#!/usr/bin/env bash
# Builds the Debian package from the build in BUILD_DIR into a temporary folder and checks it: the files it
# holds, the control fields (dependencies found by dpkg-shlibdeps, including Qt 6 and PCRE2), and that the
# program extracted from it runs and prints its version.
set -euo pipefail
build=$1
version=$2
work=$(mktemp -d -t sentrel-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail=0
check() { echo "FAIL: $*"; fail=1; }

"${CPACK:-cpack}" -G DEB --config "$build/CPackConfig.cmake" -B "$work" >/dev/null 2>"$work/cpack.err" ||
    { cat "$work/cpack.err"; exit 1; }
deb=$(ls "$work"/sentrel_"$version"_*.deb)
echo "package: $(basename "$deb")"

files=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
for f in ./usr/bin/sentrel ./usr/share/applications/example.karvel.sentrel.desktop \
    ./usr/share/metainfo/example.karvel.sentrel.metainfo.xml ./usr/share/icons/hicolor/scalable/apps/sentrel.svg \
    ./usr/share/icons/hicolor/16x16/apps/sentrel.png ./usr/share/icons/hicolor/256x256/apps/sentrel.png \
    ./usr/share/man/man1/sentrel.1.gz ./usr/share/doc/sentrel/copyright \
    ./usr/share/doc/sentrel/changelog.gz; do
    grep -qxF "$f" <<<"$files" || check "package lacks $f"
done

info=$(dpkg -I "$deb")
for field in "Package: sentrel" "Version: $version" "Section: net" "Priority: optional"; do
    grep -qF " $field" <<<"$info" || check "control lacks '$field'"
done
depends=$(sed -n 's/^ Depends: //p' <<<"$info")
echo "depends: $depends"
for dep in libqt6core6 libqt6widgets6 libqt6network6 libpcre2-8-0 qt6-qpa-plugins libqt6svg6 libqt6charts6; do
    grep -qE "(^|, )$dep([ ,]|$)" <<<"$depends" || check "dependencies lack $dep"
done

dpkg -x "$deb" "$work/root"
out=$("$work/root/usr/bin/sentrel" --version) || check "extracted program failed on --version"
[ "$out" = "Sentrel $version" ] || check "extracted program printed '$out'"

[ "$fail" -eq 0 ] && echo "package is complete"
exit "$fail"
