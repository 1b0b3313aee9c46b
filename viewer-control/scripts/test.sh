#!/usr/bin/env bash
# Builds the Lumerend DLL, the test viewer and the test hosts with the
# mingw-w64 toolchain in their own build tree, prepares a Wine prefix inside
# that tree and runs the tests under Wine through CTest.
# Usage: test.sh [BUILD_DIR]   (default: build/viewer-control under the repository root)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
root="$(cd "$here/.." && pwd)"
build="${1:-$root/build/viewer-control}"
mkdir -p "$build"
build="$(cd "$build" && pwd)"
prefix="$build/wineprefix"
jobs="$(nproc 2>/dev/null || echo 4)"

echo "== configure ($build)"
cmake -S "$here" -B "$build" \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-i686-mingw.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DLUMEREND_WINEPREFIX="$prefix" </dev/null
echo "== build"
cmake --build "$build" -j "$jobs" </dev/null

dll="$build/bin/Lumerend.dll"
echo "== check $dll"
objdump=i686-w64-mingw32-objdump
if $objdump -p "$dll" | grep "DLL Name" | grep -viE 'KERNEL32|USER32|msvcrt'; then
    echo "Lumerend.dll imports a non-system DLL" >&2
    exit 1
fi
if ! $objdump -h "$dll" | grep -A1 ' \.shared ' | grep -q SHARED; then
    echo "Lumerend.dll has no shared .shared section" >&2
    exit 1
fi

export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
if [ ! -f "$prefix/.lumerend-ready" ]; then
    echo "== wine prefix ($prefix)"
    rm -rf "$prefix"
    timeout 300 wineboot -i </dev/null
    timeout 60 wineserver -w || true
    # No window system: Wine's null graphics driver.
    timeout 60 wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null
    timeout 60 wineserver -w || true
    touch "$prefix/.lumerend-ready"
fi

echo "== tests"
status=0
(cd "$build" && timeout 1500 ctest --output-on-failure --timeout 120 </dev/null) || status=$?
timeout 30 wineserver -k >/dev/null 2>&1 || true
exit $status
