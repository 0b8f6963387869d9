#!/usr/bin/env bash
# Quick start: install what is missing, build, and run every test through ctest.
#   scripts/test.sh              the regular build
#   scripts/test.sh --sanitize   the same tests under AddressSanitizer and UBSan
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test

# The presets (CMakePresets.json) build in build/test and build/sanitize,
# with warnings as errors; the sanitize preset's tests run with ASAN_OPTIONS
# and UBSAN_OPTIONS set.
preset=test
if [[ "${1:-}" == "--sanitize" ]]; then preset=sanitize; fi
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
ctest --preset "$preset" -j"${CTEST_PARALLEL_LEVEL:-$(nproc)}"
