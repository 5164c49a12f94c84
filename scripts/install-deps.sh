#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, then fetches
# the source of chipmunk, which the build compiles itself
# (scripts/fetch-chipmunk.sh). Safe to rerun: it installs and fetches only
# what is missing. With the argument "fuzz" it also installs clang and its
# run-time libraries for libFuzzer (scripts/fuzz.sh).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git python3 dpkg-dev debian-archive-keyring
  libgtest-dev libgmock-dev libbenchmark-dev
  libluajit-5.1-dev lua-cjson-dev lua-zlib-dev lua-filesystem-dev lua-socket-dev lua-socket
  libminizip-dev zlib1g-dev libcurl4-openssl-dev libssl-dev rapidjson-dev
  libespeak-ng-dev espeak-ng-data libsdl2-dev libsdl2-mixer-dev libcpp-httplib-dev
  libpng-dev libjpeg-dev libtinyxml2-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-wqy-microhei
  libepoxy-dev libegl-dev libegl1-mesa-dev libgles-dev libgles2 libgl1-mesa-dri libegl-mesa0 libglx-mesa0 libgbm1 xvfb xauth
  xdotool xclip x11-utils
  btrfs-progs
)
if [ "${1:-}" = fuzz ]; then
  packages+=(clang libclang-rt-14-dev llvm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

fetch_sources() {
  bash "$(dirname "$0")/fetch-chipmunk.sh"
}

if [ ${#missing[@]} -eq 0 ]; then
  fetch_sources
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps: these Debian packages are missing: ${missing[*]}" >&2
    echo "install-deps: run as root: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  sudo="sudo"
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fetch_sources
