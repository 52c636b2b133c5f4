#include "webui/execcmd.h"

#include "analysis/tcpcut.h"
#include "config/formtoken.h"
#include "peers/announce.h"
#include "rorez/forms.h"
#include "runtime/agentinfo.h"
#include "runtime/trace.h"
#include "webui/hostexec.h"
#include "webui/hostinfo.h"
#include "webui/pagedir.h"
#include "webui/prefspage.h"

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
    } else if (starts(argument, "formtok")) {
        // The form's hidden field, or with "value" the bare token for a link
        // a script builds.
        char tok[FORM_TOKEN_LEN + 1];
        form_token(webui_session_user(s), tok);
        if (strcmp(word_after(argument, 7), "value") == 0)
            wi_putstring(s, tok);
        else
            wi_printf(s, "<input type=\"hidden\" name=\"%s\" value=\"%s\">", FORM_TOKEN_FIELD, tok);
    } else if (starts(argument, "prefck")) {
        exec_prefck(s, word_after(argument, 6));
    } else if (starts(argument, "ipv6cut")) {
        wi_puthtml(s, IPV6_UNCUT_NOTE);
    } else if (starts(argument, "ipstat")) {
        exec_ipstat(s, word_after(argument, 6));
    } else {
        trap();
    }
    return 0;
}
