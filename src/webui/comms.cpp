#include "webui/comms.h"

#include "policy/community.h"
#include "rorez/forms.h"
#include "runtime/timeutil.h"

#include <cstring>

namespace {
void time_cell(WebSession* s, int64_t secs, bool set)
{
    char text[33];
    if (!set || time_text(secs, text, sizeof text) != 0) {
        wi_printf(s, "<td>Not Set</td>");
        return;
    }
    text[strcspn(text, "\n")] = '\0';
    wi_printf(s, "<td>");
    wi_puthtml(s, text);
    wi_printf(s, "</td>");
}
}  // namespace

int commlist_ssi(WebSession* s, OpenFile*)
{
    bool tint = true;
    for (const Community* c = communities; c; c = c->next, tint = !tint) {
        wi_printf(s, "<tr class=\"community\" height=1 ><td colspan=9 height=1 ></td></tr>");
        wi_printf(s, "<tr class=\"%s\" ><td title=\"name of Community\" >%s</td>", tint ? "communitytint" : "blanktint",
                  NO_COMMUNITY_TEXT);
        wi_printf(s, "<td title=\"Link for Community updates\" class=\"smaller\" >");
        wi_puthtml(s, c->url);
        wi_printf(s, "</td>");
        time_cell(s, c->last_update, true);
        if (c->update_state == CU_FAILED)
            wi_printf(s, "<td title=\"Last attempted update was unsuccessful\" >Failed</td>");
        else if (c->update_state != CU_IDLE || c->update_interval < 3)
            wi_printf(s, "<td title=\"Update is currently in progress\" >Updating...</td>");
        else
            wi_printf(s, "<td title=\"Update is current\" >OK</td>");
        time_cell(s, c->last_update + c->update_interval / 18, c->update_interval != 0);
        wi_printf(s, "<td>%lu</td><td>%lu</td>", (unsigned long)c->revision, (unsigned long)c->record_count);
        if (c->url[0])
            wi_printf(s, "<td><input type=button class=\"buttons bcommunity\" value=\"Update\" "
                         "onClick=\"cm_update('%s')\" ></td>",
                      NO_COMMUNITY_TEXT);
        else
            wi_printf(s, "<td>No Url</td>");
        if (c == community_local())
            wi_printf(s, "<td>Permanent</td>");
        else
            wi_printf(s, "<td><input type=button class=\"buttons bcommunity\" value=\"Delete\" "
                         "onClick=\"cm_delete('%s')\" ></td>",
                      NO_COMMUNITY_TEXT);
        wi_printf(s, "</tr>\n");
    }
    return 0;
}

const char* cm_opt_cgi(WebSession* s)
{
    if (!wi_formstring(s, "update") && !wi_formstring(s, "delete"))
        return "bad button";
    wi_redirect(s, "comms.htm");
    return nullptr;
}
