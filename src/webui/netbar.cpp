#include "webui/netbar.h"

#include "config/params.h"
#include "rorez/forms.h"

const char* netbar_cgi(WebSession* s)
{
    uint32_t mask = params.hide_mask;
    mask = wi_formbool(s, "lan_activity_displayed") ? mask & ~HIDE_LAN : mask | HIDE_LAN;
    mask = wi_formbool(s, "tarvik_activity_displayed") ? mask & ~HIDE_OWN_WEB : mask | HIDE_OWN_WEB;
    params.hide_mask = mask;
    wi_redirect(s, "netbar.htm");
    return nullptr;
}
