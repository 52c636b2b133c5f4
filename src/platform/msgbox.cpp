#include "platform/msgbox.h"

#include "platform/ctlsock.h"

#include <atomic>
#include <cstdio>
#include <string>

static std::atomic<int> g_next_id{1};

int plat_msgbox(const char* caption, const char* text)
{
    int id = g_next_id.fetch_add(1);
    fprintf(stderr, "%s: %s\n", caption, text);
    fflush(stderr);
    std::string ev = "msgbox " + std::to_string(id) + " ";
    ctl_quote(ev, caption);
    ev += ' ';
    ctl_quote(ev, text);
    ctl_event(ev);
    return id;
}
