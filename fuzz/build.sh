#!/bin/bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer and UBSan)
# in their own build directory, and their seed corpora from the captures:
# rx_fuzz takes whole frames (IPv6 ones from bench/ipv6_capture.py and mDNS
# answers from bench/mdns_capture.py too),
# dns_fuzz the DNS messages of UDP port 53.
# Not part of CI. Run: fuzz/build.sh [BUILD_DIR]; then
#   BUILD_DIR/rx_fuzz -max_total_time=600 BUILD_DIR/corpus
#   BUILD_DIR/dns_fuzz -max_total_time=600 BUILD_DIR/dns_corpus
# A crash input it finds is kept in the regression corpus:
#   scripts/corpus_captures.py --crash NAME crash-FILE
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-fuzz}
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -g -O1"
CC=clang CXX=clang++ cmake -S . -B "$out" -G Ninja -DTARVIK_TESTS=OFF -DTARVIK_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$out" --target rx_fuzz dns_fuzz
/usr/bin/python3 bench/ipv6_capture.py "$out/ipv6.pcap" 20 >/dev/null
/usr/bin/python3 bench/mdns_capture.py "$out/mdns.pcap" 40 192.168.1 >/dev/null
python3 fuzz/seeds.py "$out/corpus" tests/data/*.pcap "$out/ipv6.pcap" "$out/mdns.pcap"
python3 fuzz/seeds.py --dns "$out/dns_corpus" tests/data/dns_valid_response.pcap tests/data/truncated_dns.pcap \
    tests/data/dns_icmp.pcap tests/data/real.pcap
