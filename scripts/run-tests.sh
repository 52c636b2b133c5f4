#!/bin/bash
# Installs what the tests need, builds, and runs every test: the unit tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, then the system tests
# against the plain build. Exits non-zero when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
# shellcheck disable=SC2086
install_packages $AGENT_PACKAGES $TEST_PACKAGES

jobs=$(nproc)
export TZ=UTC

echo "== unit tests (sanitizers)"
cmake -S . -B build-san -G Ninja -DTARVIK_SANITIZE=ON >/dev/null
cmake --build build-san -j "$jobs"
ctest --test-dir build-san -j "$jobs" --output-on-failure
# The agent's start-up on corrupt files and planted names, under the sanitizers.
TARVIK_BUILD="$PWD/build-san" /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/system/test_startup_failures.py

echo "== system tests"
cmake -S . -B build -G Ninja -DTARVIK_TESTS=OFF >/dev/null
cmake --build build -j "$jobs"
# playwright-core, which drives chromium in the browser test.
# Debian's nodejs comes without npm; some builds of nodejs carry their own.
command -v npm >/dev/null || install_packages npm
(cd tests/browser && npm ci --no-audit --no-fund --loglevel=error)
# Two workers, a file each at a time: the slowest file mostly waits out the
# agent's start-up guard, so the others run beside it.
TARVIK_BUILD="$PWD/build" /usr/bin/python3 -m pytest -q -p no:cacheprovider -n 2 --dist loadfile tests/system
