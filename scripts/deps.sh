#!/usr/bin/env bash
# Installs the Debian packages Sentrel needs to build, test and run, but only those missing.
# Runs apt-get as root, or through sudo for an ordinary user. Does nothing when all are present.
set -euo pipefail

packages=(
    cmake g++ make pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-svg-dev qt6-charts-dev qt6-qpa-plugins
    libqt6opengl6-dev  # Qt Charts' CMake package needs the Qt OpenGL one
    libpcre2-dev libssl-dev zlib1g-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang-format bsdutils xvfb xauth
    desktop-file-utils appstream dpkg-dev
    qt6-httpserver-dev qt6-websockets-dev prometheus  # metrics over HTTP (Qt HTTP Server's CMake package needs the
                                                      # WebSockets one); promtool and prometheus check them
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    sudo=()
elif command -v sudo >/dev/null 2>&1; then
    sudo=(sudo)
else
    echo "These packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
    exit 1
fi
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
