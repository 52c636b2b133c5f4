#include "webui/connref.h"

#include "netdb/conns.h"
#include "rorez/forms.h"

#include <cerrno>
#include <cstdlib>

bool conn_parse_ref(const char* text, uint64_t* id)
{
    if (!text || *text < '0' || *text > '9')
        return false;
    errno = 0;
    char* end;
    unsigned long long v = strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0')
        return false;
    *id = v;
    return true;
}

Conn* conn_arg_pair(WebSession* s)
{
    long index;
    uint64_t id;
    if (wi_formint(s, "index", &index) != 0 || index < 0 || index >= conn_buckets ||
        !conn_parse_ref(wi_formstring(s, "ptr"), &id))
        return nullptr;
    Conn* c = conn_valid(id);
    return (c && c->bucket == index) ? c : nullptr;
}

Conn* conn_arg_ref(WebSession* s, const char* field)
{
    uint64_t id;
    if (!conn_parse_ref(wi_formstring(s, field), &id))
        return nullptr;
    return conn_valid(id);
}
