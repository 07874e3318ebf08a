#!/usr/bin/env bash
# Instructions per call of the per-frame cases, counted by callgrind around
# exactly one call each (bench/callgrind_cases.cpp).
#   tools/profile.sh [build-dir]     (default build-profile, RelWithDebInfo)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-profile}
command -v valgrind >/dev/null || { echo "profile.sh needs valgrind (apt-get install valgrind)" >&2; exit 1; }
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLSC_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j 6 --target lsc_callgrind_cases >/dev/null
bin=$(find "$build" -name lsc_callgrind_cases -type f -perm -u+x | head -n 1)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cases=(preview capture dense_preview_ext0 dense_preview_ext4 cns_core_it1 cns_core_it4
       poly_fit_ext0 poly_fit_ext4 spline_fit)
printf '| %-20s | %14s |\n|---|---|\n' case instructions
for c in "${cases[@]}"; do
  if valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out/$c" "$bin" "$c" \
      >/dev/null 2>"$out/$c.log"; then
    ir=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$out/$c")
  else
    ir=failed
  fi
  printf '| %-20s | %14s |\n' "$c" "$ir"
done
