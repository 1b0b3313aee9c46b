#!/usr/bin/env bash
# Installs what is missing, builds the converter and runs it on the shipped sample deck.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target corvasse
mkdir -p out
sample=samples/sample.pptx
./build/converter/corvasse thumbs "$sample" out/sample.tif
./build/converter/corvasse info "$sample" out/sample.info
echo "outputs: out/sample.tif (thumbnails), out/sample.info (information file)"
