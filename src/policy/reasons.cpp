#include "policy/reasons.h"

#include "runtime/trace.h"

#include <cctype>

const Reason reasons[REASON_COUNT] = {
    {1, "Other"},   {4, "Ads"},   {9, "Popups"}, {8, "Cookies"}, {6, "Spyware"},
    {7, "Fraud"},   {5, "Content"}, {2, "Virus"}, {10, "Hacking"}, {3, "Spam"},
};

const uint32_t reason_mask = 0xFFFFFFFFu;

const Reason* reason_other() { return &reasons[0]; }
const Reason* reason_content() { return &reasons[6]; }

namespace {
// The row of the name; none when the table has no such name.
const Reason* listed(const char* name)
{
    if (!name || !*name || *name == '\r')
        return reason_other();
    for (const Reason& r : reasons) {
        size_t i = 0;
        while (r.name[i] && name[i] && name[i] != '\r' &&
               tolower((unsigned char)r.name[i]) == tolower((unsigned char)name[i]))
            i++;
        if (r.name[i] == '\0' && (name[i] == '\0' || name[i] == '\r'))
            return &r;
    }
    return nullptr;
}
}  // namespace

const Reason* reason_byname(const char* name)
{
    if (const Reason* r = listed(name))
        return r;
    trap();
    return reason_other();
}

const Reason* reason_or_other(const char* name)
{
    const Reason* r = listed(name);
    return r ? r : reason_other();
}

const Reason* reason_byid(int id)
{
    for (const Reason& r : reasons) {
        if (r.id == id)
            return &r;
    }
    return nullptr;
}
