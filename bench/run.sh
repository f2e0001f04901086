#!/usr/bin/env bash
# Builds the release program and the benchmark, then times the data commands
# against grep and cp, import against sqlite3 and check against sort -u, on
# generated files kept in $BUILD/bench-data; then serve against nginx on the
# sample data (bench/serve.sh, which also runs on its own).
#   SIZES  record counts, e.g. 1e4,1e6 (default: 1e4,1e5,1e6,1e7,5e7)
#   RUNS   counted runs of each operation (default: 5)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
sizes=${SIZES:-1e4,1e5,1e6,1e7,5e7}
runs=${RUNS:-5}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DFIL_BENCH=ON >/dev/null
# Called from make, whose settings would make the inner make chatty.
env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL \
  cmake --build "$build" --target filamentarium fil_bench -j "$(nproc 2>/dev/null || echo 2)"
mkdir -p "$build/bench-data"
echo "disk: $(df -h --output=avail "$build/bench-data" | tail -1 | tr -d ' ') free in $build/bench-data"
echo "machine: $(nproc) cpus, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"

# The anchor of the import's row: sqlite3, for the bench only.
command -v sqlite3 >/dev/null 2>&1 ||
  tools/install_packages.sh sqlite3 "sqlite3 for the import anchor of the bench"

screen=()
if command -v tmux >/dev/null; then screen=(--binary "$PWD/$build/filamentarium"); fi
"$build/fil_bench" --sizes "$sizes" --runs "$runs" --data "$build/bench-data" \
  --program "$PWD/$build/filamentarium" "${screen[@]}"

# The server's row, on the sample data: its own table.
echo
BUILD=$build RUNS=$runs bench/serve.sh
