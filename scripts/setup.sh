#!/usr/bin/env bash
# Installs the Debian 12 packages the build needs (.ci/packages.txt).
# Usage: scripts/setup.sh [--if-missing]
#   --if-missing  install only when a package is missing; with everything
#                 present it returns at once, without apt-get or root.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
packages=$(cat "$root/.ci/packages.txt")

if [ "${1:-}" = "--if-missing" ]; then
  missing=""
  for pkg in $packages; do
    if [ "$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)" != "install ok installed" ]; then
      missing="$missing $pkg"
    fi
  done
  [ -n "$missing" ] || exit 0
  echo "Missing packages:$missing" >&2
elif [ $# -gt 0 ]; then
  echo "usage: $0 [--if-missing]" >&2
  exit 2
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
# shellcheck disable=SC2086  # one word per package
$sudo apt-get install -y --no-install-recommends $packages
