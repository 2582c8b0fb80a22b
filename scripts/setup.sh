#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine, where it is
# missing, then configures and builds into the folder given (default: build).
# Usage: scripts/setup.sh [BUILD_DIR [CMAKE_OPTIONS...]]
set -euo pipefail
cd "$(dirname "$0")/.."

# clang-14 and its runtimes (libclang-rt-14-dev holds libFuzzer) build the fuzz targets;
# g++-mingw-w64-x86-64 builds the programs for Windows, and wine64 runs their tests.
packages=(cmake g++ make libgtest-dev musl-tools tmux util-linux mount findutils acl libcap2-bin attr coreutils
  e2fsprogs bindfs strace man-db dpkg-dev file lintian clang-14 libclang-rt-14-dev g++-mingw-w64-x86-64 wine64)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

build_dir=${1:-build}
shift || true
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
