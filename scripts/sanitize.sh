#!/usr/bin/env bash
# The sanitizer pass: the library test programs built with AddressSanitizer
# and UndefinedBehaviorSanitizer (clang), then run, then every fuzz target for
# its CTest time.  Module code and the programs that run it are left out (see
# the top CMakeLists.txt).  Usage: scripts/sanitize.sh [build-dir]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-sanitize}"
jobs="$(nproc)"
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVEXIL_FUZZ=ON -DVEXIL_DEBUG_INFO=lines
fi
# The test programs carry these suppressions themselves; the programs they
# start (Tessaplot's end-to-end driver) and the data generator, which the
# build runs, get them from here.
export LSAN_OPTIONS="suppressions=$root/testing/sanitizers/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
cmake --build "$build" --target vx_sanitize_tests vx_fuzzers
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"
ctest --test-dir "$build" -L sanitize --output-on-failure -j"$jobs"
ctest --test-dir "$build" -L fuzz --output-on-failure -j"$jobs"
