#!/usr/bin/env bash
# Installs what Kestrune needs on Debian 12. Quiet and quick when everything is present;
# refreshes the package lists only when something has to be installed.
#   scripts/install-deps.sh          build and run dependencies
#   scripts/install-deps.sh --tests  plus what the test suites, the sanitizer build and the fuzz targets need
set -euo pipefail

packages=(
    cmake ninja-build ccache g++ pkg-config git
    qt6-base-dev qt6-charts-dev libqt6opengl6-dev qt6-image-formats-plugins
    libssh-dev libssl-dev libsqlite3-dev libplist-dev libplist++-dev libsecret-1-dev libavahi-client-dev libsystemd-dev libblkid-dev libxcb1-dev libicu-dev
    openssh-client rsync netcat-openbsd pkexec systemd libglib2.0-bin avahi-daemon
    libglib2.0-dev gvfs gvfs-backends gvfs-fuse
)
if [[ "${1:-}" == "--tests" ]]; then
    # Both font families a desktop commonly has: with Noto installed it is the default sans-serif, and the
    # layout tests must hold with it as with DejaVu. NTFS and exFAT archive disks are mounted through their
    # FUSE drivers from small images, as the desktop mounts a plugged-in disk. The Wayland window tests run
    # the application on Qt's Wayland platform under a headless sway, and on X11 through its Xwayland
    # (which lets the test's account in with xhost). A home on a file system that keeps no locks is a small
    # FUSE file system of the tests' own (libfuse3).
    packages+=(libgtest-dev libgmock-dev libbenchmark-dev libplist-utils openssh-server samba dbus dbus-x11 xauth gnome-keyring xvfb x11-utils openbox i3-wm trayer xdotool
        fonts-dejavu-core fonts-noto-core clang-16 libclang-rt-16-dev llvm-16 python3-cryptography
        ntfs-3g exfat-fuse exfatprogs libfuse3-dev universal-ctags python3 sway qt6-wayland xwayland x11-xserver-utils)
fi

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then
    sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
