#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the converter's suite, the
# DLL's suite under Wine, the converter's suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer with a sweep of the sample corpus, and a short run of every fuzz target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc); ((jobs > 8)) && jobs=8

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

bash viewer-control/scripts/setup.sh
bash viewer-control/scripts/test.sh "$root/build/viewer-control"

bash scripts/sanitize.sh
bash scripts/fuzz.sh "${FUZZ_SECONDS:-20}"
