#include "platform/popup.h"

#include "platform/ctlsock.h"

#include <string>

void plat_popup(int id, int x, int y, const char* title, const char* text)
{
    std::string ev = "popup " + std::to_string(id) + " " + std::to_string(x) + " " + std::to_string(y) + " ";
    ctl_quote(ev, title);
    ev += ' ';
    ctl_quote(ev, text);
    ctl_event_held(id, ev);
}
