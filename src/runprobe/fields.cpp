#include "fields.h"

#include <cstring>

const char RP_DEFAULT_MESSAGE[] =
    "The application being installed is currently running. Please close all running instances and press OK";

namespace {
void copy_cut(char* dst, const char* src, size_t n)
{
    if (n > RP_FIELD - 1)
        n = RP_FIELD - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
}
}  // namespace

void rp_split(const char* line, const char* default_caption, RpFields* f)
{
    f->title[0] = '\0';
    f->wclass[0] = '\0';
    copy_cut(f->message, RP_DEFAULT_MESSAGE, strlen(RP_DEFAULT_MESSAGE));
    copy_cut(f->caption, default_caption, strlen(default_caption));
    if (!line)
        return;
    char* slots[] = {f->title, f->wclass, f->message, f->caption};
    const char* p = line;
    for (char* slot : slots) {
        size_t n = strcspn(p, "|");
        if (n > 0)
            copy_cut(slot, p, n);
        if (p[n] != '|')
            break;
        p += n + 1;
    }
}
