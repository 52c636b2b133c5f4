#include "platform/msgbox.h"

#include "platform/ctlsock.h"

#include <cstdio>
#include <string>

int plat_msgbox(const char* caption, const char* text)
{
    int id = ctl_next_id();
    fprintf(stderr, "%s: %s\n", caption, text);
    fflush(stderr);
    std::string ev = "msgbox " + std::to_string(id) + " ";
    ctl_quote(ev, caption);
    ev += ' ';
    ctl_quote(ev, text);
    ctl_event_held(id, ev);
    return id;
}
