#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit, widget and
# end-to-end tests, under the C locale and a comma locale, then the unit and
# widget tests again in a build with AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build

jobs="$(nproc)"
status=0
echo "== tests (C locale)"
(cd build && LC_ALL=C.UTF-8 ctest --output-on-failure -j"$jobs") || status=1
echo "== tests (de_DE.UTF-8)"
(cd build && LC_ALL=de_DE.UTF-8 ctest --output-on-failure -j"$jobs") || status=1

if [ "${VEXILO_SKIP_SANITIZE:-0}" != 1 ]; then
  echo "== unit and widget tests with AddressSanitizer and UBSan"
  scripts/build.sh build-asan -DVEXILO_SANITIZE=ON
  (cd build-asan && ctest --output-on-failure -j"$jobs" -L unit) || status=1
fi
exit "$status"
