#include "webui/zuvedera.h"

#include "config/params.h"
#include "rorez/forms.h"
#include "webui/jsattr.h"

#include <cstring>

SrcServer src_servers[SRC_SERVER_MAX];

namespace {
SrcServer* find_server(const char* name)
{
    for (SrcServer& e : src_servers)
        if (e.name[0] && strcmp(e.name, name) == 0)
            return &e;
    return nullptr;
}
}  // namespace

int zuvederas_ssi(WebSession* s, OpenFile*)
{
    int shown = 0;
    for (const SrcServer& e : src_servers) {
        if (!e.name[0])
            continue;
        shown++;
        wi_putstring(s, "<tr class=\"blanktint\" >\n<td>");
        wi_puthtml(s, e.name);
        wi_putstring(s, "</td>\n<td>");
        wi_puthtml(s, e.addr);
        wi_printf(s, "</td>\n<td>%d</td>\n", e.weight);
        wi_printf(s, "<td>%s</td>\n", e.active ? "Active" : "Disabled");
        wi_printf(s, "<td align=center > <input type=button value=\"%s\" class=\"bpreferences\" OnClick=\"toggle_server('",
                  e.active ? "disable" : "enable");
        put_js_attr(s, e.name);
        wi_putstring(s, "')\" ></td>\n<td align=center > <input type=button value=\"Delete\"  class=\"bpreferences\" "
                        "OnClick=\"delete_server('");
        put_js_attr(s, e.name);
        wi_putstring(s, "')\" ></td>\n</tr><tr class=\"preferences\" height=1 ><td colspan=6 height=1></td></tr>\n");
    }
    if (shown == 0)
        wi_putstring(s, "<tr class=\"blanktint\" ><td>No Ad Servers Set</td></tr>\n");
    return 0;
}

int getsrc_ssi(WebSession* s, OpenFile*)
{
    if (params.zuvedera)
        wi_putstring(s, "ZuVedera content inserted here");
    return 0;
}

// No information about the servers exists yet. Quiet: the page is viewed
// often, and a line per request does not belong in the log.
int msinfo_ssi(WebSession*, OpenFile*) { return 0; }

const char* myserv_result(WebSession* s)
{
    const char* op = wi_formstring(s, "operation");
    return op && strcmp(op, "ms_toggle") == 0 ? "zuvedera.htm" : "srcserver.htm";
}

const char* myserv_cgi(WebSession* s)
{
    const char* op = wi_formstring(s, "operation");
    if (!op)
        return "bad operation";
    if (strcmp(op, "ms_toggle") == 0) {
        const char* button = wi_formstring(s, "onoff_button");
        params.zuvedera = !(button && strcmp(button, "Disable") == 0);
        if (params_save(PARAMS_FILE) != 0)
            return "The ZuVedera switch is set until the agent stops, but it could not be saved";
        wi_redirect(s, "zuvedera.htm");
        return nullptr;
    }
    const char* name = wi_formstring(s, "server_name");
    if (!name)
        return "bad ZuVedera name";
    SrcServer* e = find_server(name);
    if (!e)
        return "Name not found in srcserver list";
    e->active = !e->active;
    wi_redirect(s, "srcserver.htm");
    return nullptr;
}
