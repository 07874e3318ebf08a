#!/usr/bin/env bash
# Builds the library and runs its main job: the example host, which runs
# frames of a synthetic camera through the engine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build
cmake --build build -j "$(nproc)" --target example_host
./build/examples/example_host --frames 8 --capture-every 4 --out build
