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
  libpoco-dev libtinyxml-dev libre2-dev
  # device I/O and discovery
  libusb-1.0-0-dev libhidapi-dev libudev-dev umockdev libumockdev-dev
  libpulse-dev libasound2-dev libbluetooth-dev libsdbus-c++-dev libsystemd-dev
  # throwaway servers the tests start: a private bus with mocked system services, a sound server
  dbus-daemon python3-dbusmock pulseaudio
  # directory lookup add-on (its tests start their own slapd and KDC; the services stay unused)
  slapd ldap-utils libldap-dev libsasl2-dev libsasl2-modules-gssapi-mit
  krb5-kdc krb5-admin-server krb5-user libcurl4-openssl-dev libpacparser-dev
)

# The directory lookup add-on builds against node-addon-api and node-api-headers from its lock file.
npm_deps() {
  local d
  d="$(cd "$(dirname "$0")/.." && pwd)/addon/dirlookup"
  [ -f "$d/package-lock.json" ] || return 0
  [ -f "$d/node_modules/node-addon-api/napi.h" ] && [ -d "$d/node_modules/node-api-headers/include" ] && return 0
  command -v npm >/dev/null || { echo "install-deps: npm is needed for addon/dirlookup" >&2; return 1; }
  (cd "$d" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && { npm_deps; exit 0; }

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
npm_deps
