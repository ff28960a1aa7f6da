#!/usr/bin/env bash
# Builds everything and runs every test.  Usage: scripts/test.sh [--werror] [build-dir]
# --werror treats every compiler warning as an error (CI); a developer's
# build only shows them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
werror=OFF
if [ "${1:-}" = --werror ]; then werror=ON; shift; fi
build="${1:-$root/build}"
# On a fresh machine the build's packages come first.
"$root/scripts/setup.sh" --if-missing
# A fresh build gets line tables only (VEXIL_DEBUG_INFO=lines): enough for
# backtraces, and a much faster build; an existing build keeps its setting.
fresh=()
if [ ! -f "$build/CMakeCache.txt" ]; then fresh=(-DVEXIL_DEBUG_INFO=lines); fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR="$werror" \
  "${fresh[@]}"
cmake --build "$build"
# Tests run headless; a private runtime folder keeps SDL and Qt quiet.
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"
# Many tests wait on a window, a peer or a clock as much as they compute: half
# as many tests again as there are cores keeps the cores busy meanwhile.
cores="$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(( cores + (cores + 1) / 2 ))"
