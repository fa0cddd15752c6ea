#!/usr/bin/env bash
# Installs every Debian package that the build and the tests need. Quiet and quick when all
# of them are present; runs apt-get update only when something is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # test and benchmark frameworks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # core libraries
  libssl-dev openssl libicu-dev nlohmann-json3-dev libre2-dev libcurl4-openssl-dev
  # web engine
  libwebkitgtk-6.0-dev
  # owner check and secret storage
  libpam0g-dev libsecret-1-dev
  # test peers: PAM without system accounts, a private secret service, SOCKS5
  libpam-wrapper gnome-keyring dbus microsocks
  # a display for the web views under test
  xvfb xauth
  python3-cryptography
)

missing=()
for pkg in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  if [[ "$status" != "install ok installed" ]]; then
    missing+=("$pkg")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo=()
if [[ $(id -u) -ne 0 ]]; then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
