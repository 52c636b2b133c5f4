// Captures what the agent prints to its console and queues to its log.
#pragma once
#include <string>

#include "runtime/trace.h"

struct OutputCapture {
    static std::string& console()
    {
        static std::string s;
        return s;
    }
    static std::string& log()
    {
        static std::string s;
        return s;
    }
    OutputCapture()
    {
        console().clear();
        log().clear();
        trace_set_console_sink([](const char* t, size_t n) { console().append(t, n); });
        trace_set_log_sink([](const char* t) {
            log() += t;
            return true;
        });
    }
    ~OutputCapture()
    {
        trace_set_console_sink(nullptr);
        trace_set_log_sink(nullptr);
    }
};
