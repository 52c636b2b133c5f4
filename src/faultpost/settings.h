// Where faultpost sends the report and whom the user writes to when it cannot.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace faultpost {

inline constexpr uint16_t kReportPort = 626;
inline constexpr std::string_view kDefaultReportServer = "127.0.0.1";
inline constexpr std::string_view kDefaultSupportEmail = "support@tarvik.example";

struct ReportServer {
    uint32_t addr = 0;  // network byte order
    uint16_t port = kReportPort;
};

// Parses "A.B.C.D" or "A.B.C.D:PORT" (PORT 1..65535, decimal). The port is
// optional so that tests can point faultpost at an unprivileged loopback port.
// Returns 0, -1 for a bad address or -2 for a bad port.
int parse_report_server(std::string_view text, ReportServer& out);

// Reads the value of TARVIK_REPORT_SERVER; unset or empty means the default.
// On a bad value returns false and says why.
bool report_server_from(const char* value, ReportServer& out, std::string& why);

// Reads the value of TARVIK_SUPPORT_EMAIL; unset or empty means the default.
std::string support_email_from(const char* value);

// "A.B.C.D:PORT", for messages.
std::string server_text(const ReportServer& server);

}  // namespace faultpost
