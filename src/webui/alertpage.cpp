#include "webui/alertpage.h"

#include "alerts/alerts.h"
#include "config/params.h"
#include "rorez/forms.h"

#include <cstdio>
#include <cstring>

namespace {
// The field of an entry's delivery box: the short name, "_", the delivery.
void box_name(char* out, size_t n, const Alert& a, const AlertDelivery& d) { snprintf(out, n, "%s_%s", a.name, d.name); }
}  // namespace

int alertchk_ssi(WebSession* s, OpenFile*)
{
    for (const Alert& a : alerts) {
        wi_printf(s, "<tr><td  class=\"alertcheck\" title=\"Click for info about this alert\" ><a href=\"http:////%s\" "
                     "target=top >", a.info);
        wi_puthtml(s, a.title);
        wi_putstring(s, "</a></td>\n");
        for (const AlertDelivery& d : alert_deliveries) {
            char field[64];
            box_name(field, sizeof field, a, d);
            wi_printf(s, "<td  class=\"alertcheck\" ><input type=checkbox name=\"%s\" ", field);
            if (alert_mask_test(&a, &d))
                wi_putstring(s, " CHECKED ");
            wi_putstring(s, " ></td>\n");
        }
        wi_putstring(s, "</tr>\n");
    }
    return 0;
}

const char* alertcfg_cgi(WebSession* s)
{
    for (Alert& a : alerts) {
        for (const AlertDelivery& d : alert_deliveries) {
            char field[64];
            box_name(field, sizeof field, a, d);
            const char* v = wi_formstring(s, field);
            alert_mask_set(&a, &d, v && strncmp(v, "on", 2) == 0);
        }
    }
    if (params_save(PARAMS_FILE) != 0)
        return "The alert settings are in effect until the agent stops, but they could not be saved";
    wi_redirect(s, "saveset.htm");
    return nullptr;
}
