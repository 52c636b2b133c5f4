#include "settings.h"

#include <arpa/inet.h>

namespace faultpost {

int parse_report_server(std::string_view text, ReportServer& out)
{
    size_t colon = text.find(':');
    std::string_view addr_text = text.substr(0, colon);
    // inet_pton takes only the strict dotted quad: no names, no short forms, no blanks.
    in_addr addr{};
    if (inet_pton(AF_INET, std::string(addr_text).c_str(), &addr) != 1)
        return -1;

    uint16_t port = kReportPort;
    if (colon != std::string_view::npos) {
        std::string_view port_text = text.substr(colon + 1);
        // Five digits at most, so the value cannot overflow before the range check.
        if (port_text.empty() || port_text.size() > 5)
            return -2;
        unsigned value = 0;
        for (char c : port_text) {
            if (c < '0' || c > '9')
                return -2;
            value = value * 10 + unsigned(c - '0');
        }
        if (value < 1 || value > 65535)
            return -2;
        port = uint16_t(value);
    }
    out.addr = addr.s_addr;
    out.port = port;
    return 0;
}

bool report_server_from(const char* value, ReportServer& out, std::string& why)
{
    std::string_view text = (value && *value) ? std::string_view(value) : kDefaultReportServer;
    int rc = parse_report_server(text, out);
    if (rc == 0)
        return true;
    why = "TARVIK_REPORT_SERVER=\"" + std::string(text) + "\": " +
          (rc == -2 ? "bad port (expected 1 to 65535 after the colon)"
                    : "not an IPv4 address (expected A.B.C.D or A.B.C.D:PORT)");
    return false;
}

std::string support_email_from(const char* value)
{
    return std::string((value && *value) ? std::string_view(value) : kDefaultSupportEmail);
}

std::string server_text(const ReportServer& server)
{
    char buf[INET_ADDRSTRLEN] = {};
    in_addr addr{};
    addr.s_addr = server.addr;
    inet_ntop(AF_INET, &addr, buf, sizeof buf);
    return std::string(buf) + ":" + std::to_string(server.port);
}

}  // namespace faultpost
