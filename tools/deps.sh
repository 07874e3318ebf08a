#!/usr/bin/env bash
# Installs the build and test dependencies from Debian's packages when one
# is missing. Pass "cross" to add the aarch64 cross toolchain and qemu,
# "fuzz" to add Clang and its sanitizer and libFuzzer runtimes.
set -euo pipefail
pkgs=(cmake g++ make pkgconf libgtest-dev libbenchmark-dev googletest)
for arg in "$@"; do
  case "$arg" in
    cross) pkgs+=(g++-aarch64-linux-gnu qemu-user) ;;
    fuzz) pkgs+=(clang) ;;
  esac
done
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}
install_missing "${pkgs[@]}"
# The runtimes of Debian's default Clang come in libclang-rt-<major>-dev
# (older releases ship them with libclang-common-<major>-dev).
if [[ " $* " == *" fuzz "* ]]; then
  major=$(clang --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
  if apt-cache show "libclang-rt-$major-dev" >/dev/null 2>&1; then install_missing "libclang-rt-$major-dev"; fi
fi
