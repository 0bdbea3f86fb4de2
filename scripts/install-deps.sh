#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, only when missing.
# Quiet when everything is present.
set -euo pipefail

VTL_PACKAGES=(
  cmake ninja-build g++ pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5svg5-dev libqt5webkit5-dev qt5-image-formats-plugins
  libtidy-dev libxml2-dev libzip-dev libcivetweb-dev libqrencode-dev libvips-dev libvips-tools libpoppler-qt5-dev
  qt5keychain-dev gnome-keyring libsecret-1-0 dbus openssl libplist-dev libssh2-1-dev libcurl4-openssl-dev liblcms2-dev libavahi-client-dev
  libjpeg62-turbo-dev zlib1g-dev libfontconfig-dev libfreetype-dev libssl-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev mold libseccomp-dev libxcb-shape0-dev
  qtmultimedia5-dev libopencv-objdetect-dev opencv-data xvfb xdotool x11-apps openbox python3-pyftpdlib pure-ftpd openssh-server
  avahi-daemon avahi-utils zbar-tools woff-tools chromium fonts-dejavu-core fonts-dejavu-extra fonts-liberation fonts-urw-base35 fonts-noto-color-emoji ghostscript
)

missing=()
for p in "${VTL_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing missing packages: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
