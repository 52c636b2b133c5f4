#include "webui/execcmd.h"

#include "analysis/tcpcut.h"
#include "peers/announce.h"
#include "rorez/forms.h"
#include "runtime/agentinfo.h"
#include "runtime/trace.h"
#include "webui/hostexec.h"
#include "webui/pending.h"

#include <cstring>

namespace {
// The word after the command, without the blanks before it.
const char* word_after(const char* arg, size_t n)
{
    const char* w = arg + n;
    while (*w == ' ')
        w++;
    return w;
}

bool starts(const char* s, const char* prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }
}  // namespace

int webui_exec(WebSession* s, const char* argument)
{
    if (starts(argument, "version")) {
        wi_putstring(s, version_banner);
    } else if (starts(argument, "host")) {
        // Only a page asked about one host has a field to show.
        if (s->args)
            exec_host_field(s, word_after(argument, 4));
    } else if (starts(argument, "update")) {
        wi_putstring(s, "No updates.");
    } else if (starts(argument, "mode")) {
        wi_putstring(s, peer_mode_name());
    } else if (starts(argument, "ipv6cut")) {
        wi_puthtml(s, IPV6_UNCUT_NOTE);
    } else if (starts(argument, "ipstat")) {
        exec_ipstat(s, word_after(argument, 6));
    } else {
        trap();
    }
    return 0;
}
