#!/usr/bin/env bash
# Runs one fuzz target for as long as asked (default 600 s), building it
# first if needed, over its corpus folder in the sanitizer build.  Crashes
# are written to the current folder as crash-<hash>.
#   scripts/fuzz.sh <target> [seconds] [more libFuzzer flags...]
#   scripts/fuzz.sh list
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VEXIL_FUZZ_BUILD:-$root/build-sanitize}"
target="${1:?usage: scripts/fuzz.sh <target>|list [seconds] [libFuzzer flags...]}"
seconds="${2:-600}"
shift $(( $# < 2 ? $# : 2 ))
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVEXIL_FUZZ=ON >&2
fi
if [ "$target" = list ]; then
  ctest --test-dir "$build" -L fuzz -N | sed -n 's/.*Test *#[0-9]*: //p'
  exit 0
fi
cmake --build "$build" --target "$target"
corpus="$build/fuzz/corpus/$target"
mkdir -p "$corpus"
exec "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$@" "$corpus" "$build/fuzz/seeds/$target"
