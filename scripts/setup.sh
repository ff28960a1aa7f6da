#!/usr/bin/env bash
# Installs the Debian 12 packages the build needs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
xargs $sudo apt-get install -y --no-install-recommends < "$root/.ci/packages.txt"
