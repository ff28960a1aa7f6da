#!/usr/bin/env bash
# Sets up, builds and starts the game.  Usage: scripts/play.sh [arguments]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
# Packages are installed only when one is missing (a fresh machine).
"$root/scripts/setup.sh" --if-missing
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build"
# The game reads and writes its Data folder beside the program, and F12
# screenshots land in the working folder.
cd "$build"
exec ./runtime "$@"
