// faultpost: after the agent has crashed and written dumplog.txt into its
// folder (our working directory), asks the user and sends the report.
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "dialog.h"
#include "sender.h"
#include "settings.h"

using namespace faultpost;

int main()
{
    // A server that drops the connection must show up as a failed send, not kill us.
    std::signal(SIGPIPE, SIG_IGN);

    if (run_dialog(std::cin, std::cout) == Choice::Cancel)
        return 0;

    const std::string email = support_email_from(std::getenv("TARVIK_SUPPORT_EMAIL"));
    std::string why;
    ReportServer server;
    Outcome outcome = Outcome::Failed;
    if (report_server_from(std::getenv("TARVIK_REPORT_SERVER"), server, why))
        outcome = send_report(server, kReportFile, kLogFile, why);

    switch (outcome) {
    case Outcome::Sent:
        return 0;
    case Outcome::LogFailed:
        // The report itself got through: the user has nothing left to do.
        std::cerr << "faultpost: " << why << '\n';
        return 0;
    case Outcome::Failed:
        break;
    }
    std::cerr << "faultpost: " << why << '\n';
    show_box(std::cerr, kFailureCaption, failure_text(email));
    return 1;
}
