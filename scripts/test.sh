#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit, widget and
# end-to-end tests, under the C locale and a comma locale; the Debian package,
# built and checked with dpkg-deb; the unit and widget tests again in a build
# with AddressSanitizer and UBSan; and the data-file fuzzer for a minute.
# VEXILO_SKIP_SANITIZE=1 or VEXILO_SKIP_FUZZ=1 leave a stage out;
# VEXILO_FUZZ_SECONDS sets the fuzzing time.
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

# The package is built and looked into, not installed: this is also the test
# command on a developer's own machine, where it must not change the system.
echo "== Debian package"
rm -f build/vexilo_*.deb
if cmake --build build --target package >build/package.log 2>&1; then
  bash tests/check_package.sh build/vexilo_*.deb || status=1
else
  tail -n 30 build/package.log
  echo "the Debian package was not built"
  status=1
fi

if [ "${VEXILO_SKIP_FUZZ:-0}" != 1 ]; then
  seconds="${VEXILO_FUZZ_SECONDS:-60}"
  echo "== fuzzing the data-file reader for ${seconds} s"
  cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DVEXILO_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
  cmake --build build-fuzz -j"$jobs" --target fuzz_datafile
  # The corpus grows while fuzzing: work on a copy, keep the repository's seeds small.
  rm -rf build-fuzz/corpus build-fuzz/artifacts
  mkdir -p build-fuzz/corpus build-fuzz/artifacts
  cp fuzz/corpus/* build-fuzz/corpus/
  if ASAN_OPTIONS=detect_leaks=0 build-fuzz/fuzz/fuzz_datafile -max_total_time="$seconds" \
      -timeout=10 -rss_limit_mb=2048 -max_len=9000 -detect_leaks=0 -print_final_stats=1 \
      -dict=fuzz/datafile.dict -artifact_prefix=build-fuzz/artifacts/ build-fuzz/corpus \
      >build-fuzz/fuzz.log 2>&1; then
    grep -E '^stat::number_of_executed_units|^Done' build-fuzz/fuzz.log || true
  else
    tail -n 60 build-fuzz/fuzz.log
    echo "fuzzing failed; the input is in build-fuzz/artifacts/"
    status=1
  fi
fi

if [ "${VEXILO_SKIP_SANITIZE:-0}" != 1 ]; then
  echo "== unit and widget tests with AddressSanitizer and UBSan"
  scripts/build.sh build-asan -DVEXILO_SANITIZE=ON
  (cd build-asan && ctest --output-on-failure -j"$jobs" -L unit) || status=1
fi
exit "$status"
