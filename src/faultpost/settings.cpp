#include "settings.h"

#include <arpa/inet.h>

namespace faultpost {

bool report_server_from(const char* value, ReportServer& out, std::string& why)
{
    std::string_view text = (value && *value) ? std::string_view(value) : REPORT_SERVER_DEFAULT;
    int rc = report_server_parse(value, &out);
    if (rc == 0)
        return true;
    why = "TARVIK_REPORT_SERVER=\"" + std::string(text) + "\": " +
          (rc == REPORT_SERVER_BADPORT ? "bad port (expected 1 to 65535 after the colon)"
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
