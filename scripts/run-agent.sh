#!/bin/bash
# Installs what the agent needs, builds it and starts it on this computer's
# adapters with the web GUI on port 88 and the console open.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
# shellcheck disable=SC2086
install_packages $AGENT_PACKAGES
cmake -S . -B build -G Ninja -DTARVIK_TESTS=OFF >/dev/null
cmake --build build
exec ./build/Orvagent -p 88 -e "$@"
