// The virus page and the mail clients page over lists that nothing in this
// system fills: the search echoes its name and finds nothing, and no POP
// client is ever listed.
#include "webui/viruspage.h"

#include "rorez/forms.h"

int viruslist_ssi(WebSession* s, OpenFile*)
{
    const char* name = wi_formstring(s, "name");
    if (!name)
        name = "";
    wi_putstring(s, "<input type=hidden name=\"oldname\" value=\"");
    wi_puthtml(s, name);
    wi_putstring(s, "\" >\n Results for \"");
    wi_puthtml(s, name);
    wi_putstring(s, "\":<br><center><table border=0 width=90% cellspacing=0 cellpadding=2  >");
    wi_putstring(s, "<tr><td>No matching virus names found.</td></tr>");
    wi_putstring(s, "</table>");
    return 0;
}

int lastupdate_ssi(WebSession* s, OpenFile*)
{
    wi_putstring(s, "No updates.");
    return 0;
}

int pcllist_ssi(WebSession* s, OpenFile*)
{
    wi_putstring(s, "<tr><td class=\"emailtint\" align=center colspan=5 >No POP clients detected</td></tr>");
    return 0;
}

// Only a listed client has a row, and none is ever listed.
int pcluser_ssi(WebSession*, OpenFile*) { return 0; }
