#include "webui/commpage.h"

#include "config/params.h"
#include "policy/community.h"
#include "rorez/forms.h"
#include "runtime/clock.h"
#include "runtime/trace.h"

#include <cstring>
#include <strings.h>

namespace {
// A clash of priorities moves the new one down; after this many moves the
// last one is kept rather than looping on a full range.
constexpr int PRIORITY_TRIES = 16;

// The community with this priority, or none.
const Community* priority_taken(long priority)
{
    for (const Community* c = communities; c; c = c->next)
        if (c->priority == priority)
            return c;
    return nullptr;
}
}  // namespace

int commvar_ssi(WebSession* s, OpenFile*)
{
    const char* arg = wi_formstring(s, "arg");
    if (!arg) {
        trap();
        return 0;
    }
    if (strcmp(arg, "name") == 0 || strcmp(arg, "url") == 0) {
        if (const char* v = wi_formstring(s, arg))
            wi_puthtml(s, v);
    } else if (strcmp(arg, "priority") == 0) {
        long p = 0;
        if (wi_formint(s, "priority", &p) != 0 || p == 0)
            p = (long)(ticks.load() % 900) + 1000;
        wi_printf(s, "%ld", p);
    } else {
        trap();
    }
    return 0;
}

const char* addcomm_cgi(WebSession* s)
{
    const char* name = wi_formstring(s, "name");
    if (!name || strlen(name) > COMMUNITY_NAME_MAX)
        return "bad name";
    const char* url = wi_formstring(s, "url");
    if (!url || strlen(url) > COMMUNITY_URL_MAX)
        return "bad url";
    long priority = 0;
    if (wi_formint(s, "priority", &priority) != 0 || priority < -32768 || priority > 32767)
        return "bad priority";
    if ((unsigned char)name[0] <= ' ')
        return "Community name must start with a letter.";
    if (strncmp(url, "http://", 7) != 0)
        return "Community URL must start with \"http://\".";
    for (const Community* c = communities; c; c = c->next) {
        if (strcasecmp(c->url, url) == 0)
            return "The URL for the community is already in use.";
        if (strcmp(c->name, name) == 0)
            return "The name for the community is already in use.";
    }
    for (int i = 0; priority != 0 && i < PRIORITY_TRIES && priority_taken(priority); i++) {
        priority -= (long)(ticks.load() % 100);
        if (priority < 0)
            priority += 1000;
    }
    Community* c = community_create(url, name);
    if (!c)
        return "Unexplained error creating new community.";
    c->priority = (int32_t)priority;
    if (params_save(PARAMS_FILE) != 0)
        return "The community is made, but the settings could not be saved";
    wi_redirect(s, "comms.htm");
    return nullptr;
}
