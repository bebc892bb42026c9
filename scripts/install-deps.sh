#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with.
# Idempotent and quiet when everything is present; uses sudo when not root.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache clang libclang-rt-14-dev pkg-config git
  # test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev
  # agent side
  libspdlog-dev libfmt-dev libssl-dev openssl zlib1g-dev libminizip-dev
  libcpprest-dev libwebsocketpp-dev libasio-dev libboost-dev nlohmann-json3-dev
  librapidxml-dev
  # call-control SDK side
  libpoco-dev libtinyxml-dev
  # device I/O and discovery
  libusb-1.0-0-dev libhidapi-dev libudev-dev umockdev libumockdev-dev
  libpulse-dev libasound2-dev libbluetooth-dev libsdbus-c++-dev libsystemd-dev
  # throwaway servers the tests start: a private bus with mocked system services, a sound server
  dbus-daemon python3-dbusmock pulseaudio
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
