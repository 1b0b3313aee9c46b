#!/usr/bin/env bash
# Installs what the DLL build and its Wine tests need, and nothing that is there already.
# Safe to run again; works as root without a terminal.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
fi

want=(cmake make g++-mingw-w64-i686-posix binutils-mingw-w64-i686
      googletest wine wine32:i386)
missing=()
for p in "${want[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    $SUDO apt-get update -q
    $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
else
    echo "setup: everything is installed"
fi

i686-w64-mingw32-g++-posix --version | head -1
wine --version
