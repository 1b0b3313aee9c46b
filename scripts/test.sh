#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

if [ -x viewer-control/scripts/test.sh ] || [ -f viewer-control/scripts/test.sh ]; then
  bash viewer-control/scripts/setup.sh
  bash viewer-control/scripts/test.sh "$root/build/viewer-control"
fi
