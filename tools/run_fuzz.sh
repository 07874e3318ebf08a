#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with Clang, replays each target's
# committed regression inputs (fuzz/regressions/<target>/), then fuzzes each
# target for a bounded time. Any crash, leak, sanitizer report or slow
# input fails the run; the input that caused it is left in the build
# directory (crash-*, leak-*, timeout-*).
#   tools/run_fuzz.sh [build-dir] [seconds per target] [target...]
# LSC_FUZZ_SECONDS sets the default time (60 s).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh fuzz
build=${1:-build-fuzz}
seconds=${2:-${LSC_FUZZ_SECONDS:-60}}
shift 2 || shift $# || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_table fuzz_engine fuzz_init fuzz_cns fuzz_services)

CXX=clang++ cmake -S . -B "$build" -DLSC_BUILD_FUZZ=ON -DLSC_BUILD_TESTS=OFF -DLSC_BUILD_BENCH=OFF
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
artifacts=$(cd "$build" && pwd)
for t in "${targets[@]}"; do
  bin="$build/fuzz/$t"
  reg="fuzz/regressions/$t"
  corpus="$build/corpus/$t"
  mkdir -p "$corpus" "$reg"
  echo "== $t: regression inputs"
  "$bin" -runs=0 -rss_limit_mb=4096 "$reg"
  echo "== $t: fuzzing for $seconds s"
  "$bin" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" "$reg"
done
