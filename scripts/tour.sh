#!/usr/bin/env bash
# Builds every library (release and -gd twins) and runs the tour of the collection.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "${JOBS:-$(nproc)}"
./build/release/examples/tour/tour
