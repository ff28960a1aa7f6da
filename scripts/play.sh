#!/usr/bin/env bash
# Sets up, builds and starts the game.  Usage: scripts/play.sh [arguments]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build"
# The game reads and writes its Data folder beside the program.
cd "$build"
exec ./runtime "$@"
