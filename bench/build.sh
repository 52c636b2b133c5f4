#!/bin/bash
# Builds the decoder benchmark against an optimised build of the agent's code
# in its own build directory. Run: bench/build.sh [BUILD_DIR]; then
#   BUILD_DIR/decoder_bench [tests/data/real.pcap]
#   (an mDNS-heavy workload: bench/mdns_capture.py OUT.pcap, then decoder_bench OUT.pcap)
#   BUILD_DIR/metrics_bench [tests/data/real.pcap] [SECONDS]   (the decoder beside wrk on the metrics page)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-bench}
cmake -S . -B "$out" -G Ninja -DTARVIK_TESTS=OFF -DTARVIK_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$out" --target decoder_bench metrics_bench
