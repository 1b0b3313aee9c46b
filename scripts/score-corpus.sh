#!/usr/bin/env bash
# Converts every deck of the sample corpus and scores the thumbnails against the references.
#   scripts/score-corpus.sh [OUTROOT]   (default out/corpus; needs the build and ../shared)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=${CORPUS:-$root/../shared/corpus}
tools=${TOOLS:-$root/../shared/tools}
outroot=${1:-$root/out/corpus}
exe=$root/build/converter/corvasse
mkdir -p "$outroot"
for folder in ppt pptx other; do
  mkdir -p "$outroot/$folder"
  for f in "$corpus/$folder"/*; do
    name=$(basename "$f")
    [ -d "$corpus/ref/$folder/$name" ] || continue
    rm -f "$outroot/$folder/$name.tif"
    timeout 120 "$exe" thumbs "$f" "$outroot/$folder/$name.tif" >"$outroot/$folder/$name.log" 2>&1 || echo "FAILED: $folder/$name" >&2
  done
done
/usr/bin/python3 "$tools/score_corpus.py" "$outroot" --pages-out "$outroot/pages.tsv"
