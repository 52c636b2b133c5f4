#!/bin/bash
# Installs what the agent needs, builds it and starts it on this computer's
# adapters with the console open. Options are passed on to the agent
# (scripts/run-agent.sh -p 8080); without -p the web GUI is on port 88.
# Once started, the agent prints where its GUI is.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
# shellcheck disable=SC2086
install_packages $AGENT_PACKAGES
cmake -S . -B build -G Ninja -DTARVIK_TESTS=OFF >/dev/null
cmake --build build
port=(-p 88)
for a in "$@"; do
    case "$a" in -p*) port=() ;; esac
done
exec ./build/Orvagent "${port[@]}" -e "$@"
