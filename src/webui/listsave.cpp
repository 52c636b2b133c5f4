#include "webui/listsave.h"

#include "alerts/eventlog.h"
#include "config/params.h"
#include "policy/cdbfile.h"
#include "policy/community.h"
#include "rorez/emfs.h"
#include "rorez/forms.h"
#include "webui/pagedir.h"

#include <cstdio>
#include <cstring>

namespace {
char g_error[COMMUNITY_FILE_MAX + 80];  // the web server task's alone
}  // namespace

const char* lists_saved(uint32_t changes)
{
    if (community_changes() == changes || community_save_now() == 0)
        return nullptr;
    snprintf(g_error, sizeof g_error, "The change was made but could not be saved: unable to write %s",
             community_local()->file);
    return g_error;
}

void list_change_begin(WebSession* s, ListChange* lc)
{
    snprintf(lc->page, sizeof lc->page, "%s", wi_openname(s->files));
    size_t n = 0;
    lc->what[0] = '\0';
    for (const ArgSet* a = s->args; a; a = a->next) {
        for (int i = 0; i < a->count && n + 1 < sizeof lc->what; i++) {
            // The form token proves the request; it is no part of what changed, and stays out of logs.
            if (strcmp(a->pairs[i].name, FORM_TOKEN_FIELD) == 0)
                continue;
            int w = snprintf(lc->what + n, sizeof lc->what - n, "%s%s=%s", n ? "&" : "", a->pairs[i].name,
                             a->pairs[i].value ? a->pairs[i].value : "");
            if (w < 0)
                break;
            n += (size_t)w;
            if (n >= sizeof lc->what)
                n = sizeof lc->what - 1;  // cut: the rest did not fit
        }
    }
}

void list_change_end(WebSession* s, const ListChange* lc)
{
    char user[WI_CRED_MAX + 1], password[WI_CRED_MAX + 1];
    wi_basicauth(s->authorization, user, password);
    memset(password, 0, sizeof password);
    evlog_list_change(user, lc->page, lc->what);
}

const char* setting_not_saved()
{
    static char text[80];
    snprintf(text, sizeof text, "The setting was changed but could not be saved: unable to write %s", PARAMS_FILE);
    return text;
}

int cmntyinfo_ssi(WebSession* s, OpenFile*)
{
    const char* file = community_local()->file;
    const char* kept = community_kept_file();
    if (kept[0] || community_file_held()) {
        wi_putstring(s, "<p class=\"note warn\">The block-list file ");
        wi_puthtml(s, file);
        if (kept[0]) {
            wi_putstring(s, " did not load at start; it was kept as ");
            wi_puthtml(s, kept);
            wi_putstring(s, " and the lists started empty.</p>\n");
        } else {
            wi_putstring(s, " did not load at start and could not be moved aside; changes are not saved.</p>\n");
        }
    }
    if (community_save_failing()) {
        wi_putstring(s, "<p class=\"note warn\">The last change to the block lists could not be saved to ");
        wi_puthtml(s, file);
        wi_putstring(s, ".</p>\n");
    }
    return 0;
}
