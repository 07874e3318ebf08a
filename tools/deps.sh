#!/usr/bin/env bash
# Installs the build and test dependencies from Debian's packages when one
# is missing. Pass "cross" to add the aarch64 cross toolchain and qemu.
set -euo pipefail
pkgs=(cmake g++ make pkgconf libgtest-dev libbenchmark-dev googletest)
if [ "${1:-}" = cross ]; then pkgs+=(g++-aarch64-linux-gnu qemu-user); fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
