// DNS names as a message carries them, for the DNS and multicast-name tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A name as labels: "www.example.com" -> 3www7example3com0.
inline std::vector<uint8_t> labels(const std::string& dotted)
{
    std::vector<uint8_t> v;
    size_t start = 0;
    while (start < dotted.size()) {
        size_t dot = dotted.find('.', start);
        if (dot == std::string::npos)
            dot = dotted.size();
        v.push_back((uint8_t)(dot - start));
        v.insert(v.end(), dotted.begin() + (long)start, dotted.begin() + (long)dot);
        start = dot + 1;
    }
    v.push_back(0);
    return v;
}
