#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with AddressSanitizer and UndefinedBehaviorSanitizer) and
# runs each for a bounded time, seeded with the shared sample decks and the test fixtures.
#   scripts/fuzz.sh SECONDS [TARGET...]
# Environment: CORPUS (default ../shared/corpus from the repository root), FUZZ_BUILD (default
# build-fuzz), FUZZ_WORK (scratch folder, default FUZZ_BUILD/run), FUZZ_PARALLEL (targets run
# at once, default 5), FUZZ_ARGS (extra libFuzzer flags).
# Fails when a target crashes, leaks, times out or exceeds the memory limit; the reproducer
# is left in FUZZ_WORK/<target>/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:?usage: scripts/fuzz.sh SECONDS [TARGET...]}
shift
build=${FUZZ_BUILD:-$root/build-fuzz}
work=${FUZZ_WORK:-$build/run}
corpus=${CORPUS:-$root/../shared/corpus}
parallel=${FUZZ_PARALLEL:-5}
jobs=$(nproc); ((jobs > 8)) && jobs=8

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVASSE_FUZZ=ON -DCORVASSE_SANITIZE=ON -DCORVASSE_TESTS=OFF -DCORVASSE_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" >"$build/build.log" 2>&1 || { tail -40 "$build/build.log" >&2; exit 1; }

# The tests' own decks, sound and hostile, join the seeds.
fixtures=$build/fixtures
rm -rf "$fixtures"
mkdir -p "$fixtures"
"$build/converter/fuzz/corvasse_fuzz_seeds" "$fixtures"

targets=("$@")
if ((${#targets[@]} == 0)); then
  for src in converter/fuzz/fuzz_*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi

# Seeds per target: which corpus folders and fixture files fit its input.
seed_sources() {
  case "$1" in
    fuzz_ole2 | fuzz_ppt) echo "$corpus/ppt $corpus/other $fixtures" ;;
    fuzz_package) echo "$corpus/pptx $corpus/other $root/samples $fixtures" ;;
    fuzz_slide_records) echo "$fixtures" ;;
    fuzz_slide_xml | fuzz_picture | fuzz_metafile) echo "" ;;
    *) echo "$corpus/ppt $corpus/pptx $corpus/other $root/samples $fixtures" ;;
  esac
}
seed_wanted() {
  local head
  head=$(head -c 4 "$2" | od -An -tx1 | tr -d ' \n')
  case "$1" in
    fuzz_ole2 | fuzz_ppt) [[ $head == d0cf11e0 ]] ;;
    fuzz_package) [[ $head == 504b0304 ]] ;;
    fuzz_slide_records) [[ $2 == *.records ]] ;;
    *) [[ $2 != *.records ]] ;;
  esac
}
# The package slide target takes a slide's XML: the slides of the sample decks, taken out.
slide_xml_seeds() {
  python3 - "$1" "$corpus/pptx" "$root/samples" "$fixtures" <<'PY'
import os, sys, zipfile
out, n = sys.argv[1], 0
for folder in sys.argv[2:]:
    if not os.path.isdir(folder):
        continue
    for name in sorted(os.listdir(folder)):
        try:
            with zipfile.ZipFile(os.path.join(folder, name)) as z:
                for info in z.infolist():
                    if info.filename.startswith("ppt/slides/slide") and info.filename.endswith(".xml") and info.file_size <= 65536:
                        with open(os.path.join(out, "%d.xml" % n), "wb") as f:
                            f.write(z.read(info))
                        n += 1
        except Exception:
            pass
print(n)
PY
}
# The picture target takes a format byte and a picture: the sample decks' pictures, taken out.
picture_seeds() {
  python3 - "$1" "$corpus/pptx" "$root/samples" "$fixtures" <<'PY'
import os, sys, zipfile
out, n = sys.argv[1], 0
def fmt(d):
    if d.startswith(b"\x89PNG"): return 0
    if d.startswith(b"\xff\xd8\xff"): return 1
    if d.startswith(b"GIF8"): return 2
    if d.startswith(b"BM"): return 3
    if d.startswith(b"II*\0") or d.startswith(b"MM\0*"): return 5
    if len(d) > 44 and d[40:44] == b" EMF": return 6
    if d.startswith(b"\xd7\xcd\xc6\x9a"): return 7
    return None
for folder in sys.argv[2:]:
    if not os.path.isdir(folder):
        continue
    for name in sorted(os.listdir(folder)):
        try:
            with zipfile.ZipFile(os.path.join(folder, name)) as z:
                for info in z.infolist():
                    if "/media/" in info.filename and info.file_size <= 131072:
                        d = z.read(info)
                        f = fmt(d)
                        if f is not None:
                            with open(os.path.join(out, "%d.pic" % n), "wb") as o:
                                o.write(bytes([f]) + d)
                            n += 1
        except Exception:
            pass
print(n)
PY
}
# The metafile target takes a format byte (1 EMF, 0 WMF) and a metafile: the sample decks' own.
metafile_seeds() {
  python3 - "$1" "$corpus/pptx" "$corpus/other" "$root/samples" <<'PY'
import os, sys, zipfile
out, n = sys.argv[1], 0
for folder in sys.argv[2:]:
    if not os.path.isdir(folder):
        continue
    for name in sorted(os.listdir(folder)):
        try:
            with zipfile.ZipFile(os.path.join(folder, name)) as z:
                for info in z.infolist():
                    if "/media/" in info.filename and info.file_size <= 262144:
                        d = z.read(info)
                        if len(d) > 44 and d[40:44] == b" EMF": f = 1
                        elif d.startswith(b"\xd7\xcd\xc6\x9a") or d.startswith(b"\x01\x00\x09\x00"): f = 0
                        else: continue
                        with open(os.path.join(out, "%d.mf" % n), "wb") as o:
                            o.write(bytes([f]) + d)
                        n += 1
        except Exception:
            pass
print(n)
PY
}
dictionary_of() {
  case "$1" in
    fuzz_slide_xml) echo "$root/converter/fuzz/fuzz_package.dict" ;;
    fuzz_slide_records) echo "$root/converter/fuzz/fuzz_ppt.dict" ;;
    *) echo "$root/converter/fuzz/$1.dict" ;;
  esac
}

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:allocator_may_return_null=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0:${LSAN_OPTIONS:-}"

run_target() {
  local t=$1 dir=$work/$1
  rm -rf "$dir/seeds" "$dir/tmp"
  rm -f "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-*
  mkdir -p "$dir/seeds" "$dir/corpus" "$dir/tmp"
  local n=0 src f
  for src in $(seed_sources "$t"); do
    [ -e "$src" ] || continue
    while IFS= read -r -d '' f; do
      # Large decks make every execution slow; small ones reach the same code.
      (( $(stat -c %s "$f") <= ${FUZZ_SEED_MAX:-1048576} )) || continue
      seed_wanted "$t" "$f" || continue
      cp "$f" "$dir/seeds/$n.seed"
      n=$((n + 1))
    done < <(find "$src" -type f ! -path '*/ref/*' ! -name '*.png' ! -name '*.json' ! -name '*.md' ! -name '*.tsv' -print0)
  done
  [ "$t" = fuzz_slide_xml ] && n=$(slide_xml_seeds "$dir/seeds")
  [ "$t" = fuzz_picture ] && n=$(picture_seeds "$dir/seeds")
  [ "$t" = fuzz_metafile ] && n=$(metafile_seeds "$dir/seeds")
  local dict=() dictfile
  dictfile=$(dictionary_of "$t")
  [ -f "$dictfile" ] && dict=(-dict="$dictfile")
  echo "$t: $n seeds, $seconds s"
  (cd "$dir" && TMPDIR="$dir/tmp" "$build/converter/fuzz/$t" corpus seeds "${dict[@]}" \
      -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
      -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$dir/" ${FUZZ_ARGS:-} \
      >"$dir/log" 2>&1) && echo 0 >"$dir/rc" || echo $? >"$dir/rc"
}

for t in "${targets[@]}"; do
  [ -x "$build/converter/fuzz/$t" ] || { echo "no such target: $t" >&2; exit 2; }
done
for t in "${targets[@]}"; do
  while (( $(jobs -rp | wc -l) >= parallel )); do sleep 1; done
  rm -f "$work/$t/rc"
  run_target "$t" &
done
wait

# A leak report is checked again with full stacks: the fast unwinder stops at libraries built
# without frame pointers, so a leak inside libgsf cannot meet its suppression there. A leak
# that the suppressions then cover ends that target's run early but is no finding.
leak_is_suppressed() {
  local t=$1 artifact
  artifact=$(ls "$work/$t"/leak-* 2>/dev/null | head -1)
  [ -n "$artifact" ] || return 1
  ls "$work/$t"/crash-* "$work/$t"/timeout-* "$work/$t"/oom-* >/dev/null 2>&1 && return 1
  ASAN_OPTIONS="fast_unwind_on_malloc=0:$ASAN_OPTIONS" "$build/converter/fuzz/$t" "$artifact" >/dev/null 2>&1
}
failed=()
for t in "${targets[@]}"; do
  [ "$(cat "$work/$t/rc" 2>/dev/null)" = 0 ] && continue
  if leak_is_suppressed "$t"; then
    echo "$t: stopped early on a leak inside a library that the suppressions cover ($(ls "$work/$t"/leak-* | head -1))"
    continue
  fi
  failed+=("$t")
done
for t in "${targets[@]}"; do
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)|^#[0-9]+[[:space:]]+DONE' "$work/$t/log" | sed "s/^/$t: /" || true
done
if ((${#failed[@]})); then
  for t in "${failed[@]}"; do
    echo "FUZZ FAILURE in $t (log: $work/$t/log)" >&2
    grep -E 'ERROR|SUMMARY|Test unit written' "$work/$t/log" | head -5 >&2 || true
  done
  exit 1
fi
echo "fuzz: all ${#targets[@]} targets ran ${seconds}s without a finding"
