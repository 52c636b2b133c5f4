// Where faultpost sends the report and whom the user writes to when it cannot.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/reportserver.h"

namespace faultpost {

inline constexpr std::string_view kDefaultSupportEmail = "support@tarvik.example";

// The agent's problem-report page reads the same setting with the same parser.
using ReportServer = ::ReportServer;

// Reads the value of TARVIK_REPORT_SERVER; unset or empty means the default.
// On a bad value returns false and says why.
bool report_server_from(const char* value, ReportServer& out, std::string& why);

// Reads the value of TARVIK_SUPPORT_EMAIL; unset or empty means the default.
std::string support_email_from(const char* value);

// "A.B.C.D:PORT", for messages.
std::string server_text(const ReportServer& server);

}  // namespace faultpost
