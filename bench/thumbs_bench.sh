#!/usr/bin/env bash
# Times whole "thumbs" runs: the largest decks of the sample corpus and a generated deck of
# 200 picture-and-text slides. Prints, per deck: slides, wall time, time per slide and peak
# memory (maximum resident set, from /usr/bin/time -v).
#   bench/thumbs_bench.sh [BUILD_DIR] [CORPUS_DIR]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
corpus=${2:-${CORPUS:-$root/../shared/corpus}}
exe=$build/converter/corvasse
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -x "$exe" ] || { echo "no converter at $exe: build first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }

python3 "$root/bench/make_bench_deck.py" "$work/generated-200.pptx" 200
decks=("$work/generated-200.pptx")
if [ -d "$corpus" ]; then
  # The five largest decks of each kind, by file size.
  for folder in ppt pptx; do
    while IFS= read -r f; do decks+=("$f"); done < <(ls -S "$corpus/$folder"/* 2>/dev/null | head -5)
  done
fi

pages() {  # pages of a big-endian TIFF: follow the directory chain
  python3 - "$1" <<'PY'
import struct, sys
b = open(sys.argv[1], "rb").read()
n, off = 0, struct.unpack(">I", b[4:8])[0] if len(b) >= 8 else 0
while off and n < 100000:
    n += 1
    cnt = struct.unpack(">H", b[off:off + 2])[0]
    off = struct.unpack(">I", b[off + 2 + 12 * cnt:off + 6 + 12 * cnt])[0]
print(n)
PY
}

printf '%-60s %7s %9s %9s %10s\n' deck slides wall_s ms/slide peak_MiB
for d in "${decks[@]}"; do
  out="$work/out.tif"
  rm -f "$out"
  /usr/bin/time -v -o "$work/time.txt" "$exe" thumbs "$d" "$out" >"$work/log.txt" 2>&1
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time.txt" | awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
  rss=$(awk -F': ' '/Maximum resident set size/ {printf "%.1f", $2 / 1024}' "$work/time.txt")
  n=0
  [ -f "$out" ] && n=$(pages "$out")
  per=$(awk -v w="$wall" -v n="$n" 'BEGIN { if (n > 0) printf "%.2f", 1000 * w / n; else print "-" }')
  printf '%-60s %7s %9s %9s %10s\n' "$(basename "$d")" "$n" "$wall" "$per" "$rss"
done
