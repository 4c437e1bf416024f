#!/usr/bin/env bash
# Installs what is missing, builds, and shows the example data.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build
exec build/vexilo examples/*.dat
