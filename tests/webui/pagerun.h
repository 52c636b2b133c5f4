// Running one include routine against a fresh session, as the page tests do.
#pragma once
#include "rorez/forms.h"
#include "rorez/rorez.h"

#include <string>

using IncludeFn = int (*)(WebSession*, OpenFile*);

// The response text a session has queued so far.
inline std::string page_queued(const WebSession* s)
{
    std::string out;
    for (const OutBlock* b = s->out_head; b; b = b->next)
        out.append(b->text, b->used);
    return out;
}

// What an include routine prints for argument strings pushed in turn (the
// last on top, as a page's directive does); *rc gets its result.
inline std::string page_include(IncludeFn fn, const char* query = nullptr, const char* directive = nullptr,
                                int* rc = nullptr)
{
    WebSession* s = wi_newsess();
    if (query && *query)
        wi_parseargs(s, query);
    if (directive)
        wi_parseargs(s, directive);
    int r = fn(s, nullptr);
    if (rc)
        *rc = r;
    std::string out = page_queued(s);
    wi_delsess(s);
    return out;
}

// A form handler's error text for an argument string; "" when it had none.
inline std::string form_error(const char* (*fn)(WebSession*), const char* args)
{
    WebSession* s = wi_newsess();
    if (args)
        wi_parseargs(s, args);
    const char* err = fn(s);
    std::string out = err ? err : "";
    wi_delsess(s);
    return out;
}
