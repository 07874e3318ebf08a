#!/usr/bin/env bash
# Builds the library and runs its main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build
cmake --build build -j "$(nproc)" --target lsc_smoke
./build/lsc_smoke
