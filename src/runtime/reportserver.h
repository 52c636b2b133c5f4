// Where problem and crash reports go: the setting TARVIK_REPORT_SERVER, read
// the same way by the agent's problem-report page and by faultpost. This file
// and its source use nothing but the C library, since faultpost compiles
// them without the rest of the agent.
#pragma once
#include <cstdint>

constexpr uint16_t REPORT_PORT = 626;
constexpr char REPORT_SERVER_DEFAULT[] = "127.0.0.1";

struct ReportServer {
    uint32_t addr = 0;  // network byte order
    uint16_t port = REPORT_PORT;
};

constexpr int REPORT_SERVER_BADADDR = -1;
constexpr int REPORT_SERVER_BADPORT = -2;

// Reads "A.B.C.D" or "A.B.C.D:PORT" (four decimal parts of 0..255, PORT
// 1..65535 in at most five digits). The port is optional so that tests can
// point the senders at an unprivileged loopback port. Null or empty text is
// the default. 0, REPORT_SERVER_BADADDR or REPORT_SERVER_BADPORT; *out is
// left alone on a failure.
int report_server_parse(const char* text, ReportServer* out);
