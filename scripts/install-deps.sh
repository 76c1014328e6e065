#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the app need.
# Only missing packages are installed; apt-get update runs once, and only when something is missing.
set -euo pipefail

PKGS=(
  cmake ninja-build g++ clang lld pkg-config ccache
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qt6-qpa-plugins libgl-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  fonts-materialdesignicons-webfont fonts-dejavu-core
  zsh lsof iputils-ping psmisc procps man-db util-linux iproute2 dbus
  xvfb xauth trayer xdotool x11-utils imagemagick btop htop tmux fonts-noto-color-emoji
  socat haproxy
)

missing=()
for p in "${PKGS[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "install-deps: missing packages and no sudo; as root run: apt-get install ${missing[*]}" >&2
      exit 1
    fi
    SUDO="sudo"
  fi
  export DEBIAN_FRONTEND=noninteractive
  # A fresh machine often runs an automatic upgrade at boot that holds the
  # package lock for minutes: wait for it (up to 10 minutes) rather than fail.
  lock_wait=(-o DPkg::Lock::Timeout=600)
  if command -v fuser >/dev/null 2>&1 &&
     fuser /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock >/dev/null 2>&1; then
    echo "install-deps: another package run holds the package lock; waiting for it (up to 10 minutes)..."
  fi
  $SUDO apt-get "${lock_wait[@]}" update -qq
  $SUDO apt-get "${lock_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi
