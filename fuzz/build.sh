#!/bin/bash
# Builds the frame decoder's fuzz target with clang (libFuzzer, AddressSanitizer
# and UBSan) in its own build directory, and its seed corpus from the captures.
# Not part of CI. Run: fuzz/build.sh [BUILD_DIR]; then
#   BUILD_DIR/rx_fuzz -max_total_time=600 BUILD_DIR/corpus
# A crash input it finds is kept in the regression corpus:
#   scripts/corpus_captures.py --crash NAME crash-FILE
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-fuzz}
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -g -O1"
CC=clang CXX=clang++ cmake -S . -B "$out" -G Ninja -DTARVIK_TESTS=OFF -DTARVIK_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$out" --target rx_fuzz
python3 fuzz/seeds.py "$out/corpus" tests/data/*.pcap
