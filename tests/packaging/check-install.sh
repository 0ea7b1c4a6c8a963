#!/usr/bin/env bash
# Installs the build in BUILD_DIR into a temporary DESTDIR under /usr and checks the installed tree: the desktop
# entry and the AppStream metainfo pass their validators, every icon size is a PNG of that size, the manual page,
# copyright and changelog are there, the headless mode's systemd user units name the installed program, the
# Prometheus examples are there, and the installed program prints its version.
set -euo pipefail
build=$1
version=$2
dest=$(mktemp -d -t sentrel-install.XXXXXX)
trap 'rm -rf "$dest"' EXIT
fail=0
check() { echo "FAIL: $*"; fail=1; }

DESTDIR="$dest" "${CMAKE:-cmake}" --install "$build" --prefix /usr >/dev/null
root=$dest/usr
id=example.karvel.sentrel

desktop-file-validate "$root/share/applications/$id.desktop" || check "desktop entry does not validate"
appstreamcli validate --no-net "$root/share/metainfo/$id.metainfo.xml" || check "metainfo does not validate"
grep -q "<release version=\"$version\"" "$root/share/metainfo/$id.metainfo.xml" || check "metainfo lacks release $version"

[ -f "$root/share/icons/hicolor/scalable/apps/sentrel.svg" ] || check "scalable icon missing"
for size in 16 22 24 32 48 64 128 256; do
    png=$root/share/icons/hicolor/${size}x${size}/apps/sentrel.png
    if [ ! -f "$png" ]; then
        check "icon $png missing"
        continue
    fi
    # PNG signature, then the IHDR chunk: width and height as 32-bit big-endian numbers at bytes 16 and 20.
    [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || check "$png is not a PNG"
    dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{ print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8 }')
    [ "$dims" = "${size}x${size}" ] || check "$png is $dims, not ${size}x${size}"
done

gzip -dc "$root/share/man/man1/sentrel.1.gz" | grep -q '^\.TH SENTREL 1' || check "manual page missing"
[ -f "$root/share/doc/sentrel/copyright" ] || check "copyright file missing"
gzip -dc "$root/share/doc/sentrel/changelog.gz" | grep -q "^sentrel ($version)" || check "changelog lacks $version"

for unit in sentrel-headless.service sentrel-headless@.service; do
    grep -q '^ExecStart=/usr/bin/sentrel --headless' "$root/share/systemd/user/$unit" || check "user unit $unit missing"
done
for example in sentrel-scrape.yml sentrel-rules.yml; do
    [ -f "$root/share/doc/sentrel/examples/prometheus/$example" ] || check "Prometheus example $example missing"
done

out=$("$root/bin/sentrel" --version) || check "installed program failed on --version"
[ "$out" = "Sentrel $version" ] || check "installed program printed '$out'"

[ "$fail" -eq 0 ] && echo "installed tree is complete"
exit "$fail"
