#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with.
# Idempotent and quiet when everything is present; uses sudo when not root.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache clang clang-format libclang-rt-14-dev pkg-config git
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
  # throwaway servers the tests start: a private bus with mocked system services, a sound server;
  # the user database a test hands the programs it starts (nss_wrapper)
  dbus-daemon python3-dbusmock pulseaudio libnss-wrapper
  # the shipped systemd units' check (systemd-analyze)
  systemd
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
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
npm_deps

# The device nodes of the maker's devices are root's only; the udev rule gives the
# logged-in user access. Installed when missing or changed, then udev rereads its rules
# and replays the events of devices already plugged in. Without udev nothing is done.
rules_source="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/platform/udev/70-ulvorlink.rules"
rules_target=/etc/udev/rules.d/70-ulvorlink.rules
if ! command -v udevadm >/dev/null 2>&1; then
  echo "install-deps: no udev here; ${rules_target} not installed"
elif ! cmp -s "$rules_source" "$rules_target"; then
  echo "install-deps: installing ${rules_target}"
  "${sudo[@]}" install -D -m 0644 "$rules_source" "$rules_target"
  "${sudo[@]}" udevadm control --reload-rules || echo "install-deps: udev did not reload its rules"
  "${sudo[@]}" udevadm trigger --subsystem-match=hidraw --subsystem-match=usb || true
fi

# The agent runs as a system service, the SDK host as each user's service: their units are
# installed when missing or changed where systemd is the service manager, and systemd
# rereads them; enabling them is the administrator's (see README). Elsewhere nothing is done.
units_source="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/platform/udev"
if [ ! -d /run/systemd/system ]; then
  echo "install-deps: systemd is not the service manager here; the agent's and the SDK host's units not installed"
else
  units_changed=0
  # An agent unit left under the name ulvorlink-agent.service would start a second agent.
  if [ -f /etc/systemd/system/ulvorlink-agent.service ]; then
    echo "install-deps: removing /etc/systemd/system/ulvorlink-agent.service"
    "${sudo[@]}" systemctl disable --now ulvorlink-agent.service || true
    "${sudo[@]}" rm -f /etc/systemd/system/ulvorlink-agent.service
    units_changed=1
  fi
  for unit in system/UlvorlinkAgent.service user/talv-sdk-host.service; do
    unit_target="/etc/systemd/${unit}"
    if ! cmp -s "${units_source}/${unit#*/}" "$unit_target"; then
      echo "install-deps: installing ${unit_target}"
      "${sudo[@]}" install -D -m 0644 "${units_source}/${unit#*/}" "$unit_target"
      units_changed=1
    fi
  done
  if [ "$units_changed" -eq 1 ]; then
    "${sudo[@]}" systemctl daemon-reload || echo "install-deps: systemd did not reload its units"
  fi
fi

# The agent's and the SDK's local servers listen on fixed ports that lie inside Linux's
# ephemeral range (the web softphones' 41081-41088, the UI clients' 41090, VSF's 41091,
# the agent's 58009-58010), so an outgoing connection could hold one when a server starts.
# They are reserved from that range, kept beside what is reserved already; without a
# writable /proc/sys (a container) nothing is done.
ports_conf=/etc/sysctl.d/60-ulvorlink-ports.conf
ulvor_ports="41081-41091,58009-58010"
reserved_key=/proc/sys/net/ipv4/ip_local_reserved_ports
if [ -w "$reserved_key" ] || [ "${#sudo[@]}" -gt 0 ]; then
  current="$(cat "$reserved_key" 2>/dev/null)"
  if [[ ",$current," != *",41081-41091,"* || ",$current," != *",58009-58010,"* ]]; then
    wanted="$ulvor_ports${current:+,$current}"
    if "${sudo[@]}" sysctl -q -w "net.ipv4.ip_local_reserved_ports=$wanted" 2>/dev/null; then
      echo "install-deps: reserved the local servers' ports ($ulvor_ports) from the ephemeral range"
    else
      echo "install-deps: could not reserve the local servers' ports ($ulvor_ports)"
    fi
  fi
  if [ -d /etc/sysctl.d ] && ! grep -qs "$ulvor_ports" "$ports_conf"; then
    echo "net.ipv4.ip_local_reserved_ports = $ulvor_ports" | "${sudo[@]}" tee "$ports_conf" >/dev/null || true
  fi
fi
