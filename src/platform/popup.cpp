#include "platform/popup.h"

#include "platform/ctlsock.h"

#include <atomic>
#include <string>

static std::atomic<int> g_next_id{1};

int plat_popup(int x, int y, const char* title, const char* text)
{
    int id = g_next_id.fetch_add(1);
    std::string ev = "popup " + std::to_string(id) + " " + std::to_string(x) + " " + std::to_string(y) + " ";
    ctl_quote(ev, title);
    ev += ' ';
    ctl_quote(ev, text);
    ctl_event(ev);
    return id;
}
