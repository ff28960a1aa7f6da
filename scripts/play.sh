#!/usr/bin/env bash
# Sets up, builds and starts the game.  Usage: scripts/play.sh [arguments]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
# Packages are installed only when one is missing (a fresh machine).
"$root/scripts/setup.sh" --if-missing
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build"
# The game reads and writes the Data folder of the folder it starts in, and
# F12 screenshots land there too: start it in build/, beside build/Data.
cd "$build"
exec ./runtime "$@"
