#!/usr/bin/env bash
# Installs what the converter needs to build, run and test (Debian 12).
# Idempotent: packages already present are skipped, and apt is only called when something is missing.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

packages=(
  build-essential cmake pkg-config git
  libgsf-1-dev libzip-dev libpugixml-dev libglib2.0-dev
  libcairo2-dev libpango1.0-dev libtiff-dev libjpeg62-turbo-dev libpng-dev
  libwmf-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  fonts-liberation fonts-crosextra-carlito fonts-crosextra-caladea fonts-dejavu-core fonts-wqy-microhei
  libtiff-tools
  zlib1g-dev
  time
  libemf2svg-dev librsvg2-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
