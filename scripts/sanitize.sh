#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer, runs the whole test suite in that
# build, then runs "thumbs" and "info" on every file of the shared sample corpus. Any sanitizer
# report fails the script.
#   scripts/sanitize.sh
# Environment: CORPUS (default ../shared/corpus from the repository root; the sweep is skipped
# when it is absent), ASAN_BUILD (default build-asan), SWEEP_PARALLEL (files at once, default 4).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${ASAN_BUILD:-$root/build-asan}
corpus=${CORPUS:-$root/../shared/corpus}
jobs=$(nproc); ((jobs > 8)) && jobs=8
parallel=${SWEEP_PARALLEL:-4}

# A sanitizer report ends the process with status 86, which no run of the converter gives
# otherwise; halting on the first report keeps it from being lost in later output.
export ASAN_OPTIONS="halt_on_error=1:exitcode=86:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:exitcode=86:print_stacktrace=1:${UBSAN_OPTIONS:-}"
export LSAN_OPTIONS="exitcode=86:suppressions=$root/scripts/lsan.supp:print_suppressions=0:${LSAN_OPTIONS:-}"

# gcc's -fsanitize=undefined leaves out float-to-integer overflow, which clang's includes: a
# page or picture size computed in double and cast to int is where hostile files go.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVASSE_SANITIZE=ON -DCORVASSE_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=float-cast-overflow" -DCMAKE_C_FLAGS="-fsanitize=float-cast-overflow" >/dev/null
cmake --build "$build" -j "$jobs" >"$build/build.log" 2>&1 || { tail -40 "$build/build.log" >&2; exit 1; }
# The corpus thumbnail test is left out here: the sweep below runs "thumbs" on every corpus file
# in this build anyway, and under the sanitizers the test's batches can pass ctest's time limit
# on a loaded machine (it runs in the plain build of scripts/test.sh).
(cd "$build" && ctest --output-on-failure -j "$jobs" -E '^CorpusThumbs\.OnePagePerSlide$')

if [ ! -d "$corpus" ]; then
  echo "sanitize: no corpus at $corpus; sweep skipped"
  exit 0
fi

exe=$build/converter/corvasse
sweep=$build/sweep
rm -rf "$sweep"
mkdir -p "$sweep"

# One file, both jobs. Each run gets its own folder: the information file goes next to nothing
# of the corpus, and the corpus itself is never written.
sweep_one() {
  local f=$1 rel=${1#"$corpus"/} status job
  local dir=$sweep/${rel//\//__}
  mkdir -p "$dir"
  local before
  before=$(sha256sum <"$f")
  for job in thumbs info; do
    local out=$dir/out.tif
    [ "$job" = info ] && out=$dir/out.info
    status=0
    timeout 600 "$exe" "$job" "$f" "$out" >"$dir/$job.out" 2>"$dir/$job.err" || status=$?
    if ((status == 86 || status == 124 || status > 128)) ||
       grep -qE 'ERROR: (Address|Leak|UndefinedBehavior)Sanitizer|runtime error:|SUMMARY: [A-Za-z]+Sanitizer' "$dir/$job.err"; then
      echo "SANITIZER/CRASH ($job, status $status): $f" >"$dir/failed"
      echo "SANITIZER/CRASH ($job, status $status): $f" >&2
      grep -E 'ERROR|runtime error|SUMMARY|#[0-4] ' "$dir/$job.err" | head -12 >&2 || true
    fi
  done
  if [ "$(sha256sum <"$f")" != "$before" ]; then
    echo "INPUT CHANGED: $f" >"$dir/failed"
    echo "INPUT CHANGED: $f" >&2
  fi
}
export -f sweep_one
export exe sweep corpus

find "$corpus/ppt" "$corpus/pptx" "$corpus/other" -type f -print0 | sort -z |
  xargs -0 -P "$parallel" -n 1 bash -c 'sweep_one "$1"' _

files=$(find "$sweep" -mindepth 1 -maxdepth 1 -type d | wc -l)
bad=$(find "$sweep" -name failed | wc -l)
echo "sanitize: corpus sweep of $files files, thumbs and info: $bad with a sanitizer report, crash or changed input"
((bad == 0))
