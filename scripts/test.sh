#!/usr/bin/env bash
# Builds everything and runs every test twice: on the normal build (the
# static patch program itself), and on a build under AddressSanitizer and
# UndefinedBehaviorSanitizer; then every fuzz target for a short while.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh build
(cd build && ctest --output-on-failure -j "$(nproc)")

scripts/setup.sh build-sanitize -DDELTA_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd build-sanitize && ctest --output-on-failure -j "$(nproc)")

scripts/fuzz_smoke.sh 30
