// The block-list pages' shared state and cells, and the reason buttons.
#include "webui/blockcells.h"

#include "rorez/forms.h"
#include "runtime/addrtext.h"
#include "runtime/clock.h"
#include "runtime/lock.h"
#include "runtime/trace.h"

#include <cstring>
#include <strings.h>

ListState liststate = {LIST_PAGE_ROWS, nullptr, "", REASONS_ALL, {BYTE_ANY, BYTE_ANY, BYTE_ANY, BYTE_ANY}, 0};

namespace {
}  // namespace

void liststate_reset()
{
    liststate.pagesize = LIST_PAGE_ROWS;
    liststate.community = nullptr;
    liststate.match[0] = '\0';
    liststate.reason = REASONS_ALL;
    for (int& b : liststate.bytes)
        b = BYTE_ANY;
    liststate.row = 0;
}

const char* row_class() { return (liststate.row++ & 1) ? "blanktint" : "blockingtint"; }
void row_restart() { liststate.row = 0; }

uint32_t block_duration(uint32_t t, const char** unit)
{
    if (t < 2160) {
        *unit = "seconds";
        return t / 18;
    }
    if (t <= 129599) {
        *unit = "minutes";
        return t / TICKS_PER_MINUTE;
    }
    if (t <= 7775999) {
        *unit = "hours";
        return t / 64800;
    }
    *unit = "days";
    return t / 1555200;
}

uint32_t minutes_left_up(const BlockInfo* bi)
{
    int32_t left = (int32_t)(bi->timer - ticks.load());
    if (bi->timer == 0 || left <= 0)
        return 0;
    return ((uint32_t)left + TICKS_PER_MINUTE - 1) / TICKS_PER_MINUTE;
}

void state_cell(WebSession* s, BlockInfo* bi, const char* noun)
{
    switch (tv_blockstate(bi)) {
    case 2:
        wi_printf(s,
                  "<td title=\"This %s is enabled for a limited number of minutes, then it reverts to being blocked \" "
                  "> %u minutes</td>\n",
                  noun, minutes_left_up(bi));
        break;
    case 1: wi_printf(s, "<td title=\"Access is explicitly PERMITTED to this %s.\" > whitelist</td>\n", noun); break;
    default: wi_printf(s, "<td title=\"Access is blocked\" > blacklist</td>\n"); break;
    }
}

void hit_cells(WebSession* s, const BlockInfo* bi)
{
    wi_printf(s, "<td title=\"Number of times this entry caused a block\" >%u</td>", bi->hits);
    uint32_t last = bi->lasthit;
    if (last == 0) {
        wi_printf(s, "<td title=\"time since this entry caused a block\" >N/A</td>");
        return;
    }
    const char* unit;
    uint32_t n = block_duration(ticks.load() - last, &unit);
    wi_printf(s, "<td title=\"time since this entry caused a block\" >%u <font size=-2>%s</td>", n, unit);
}

void community_cell(WebSession* s, const char* title)
{
    wi_printf(s, "<td title=\"%s\" >%s</td>", title, NO_COMMUNITY_TEXT);
}

const char* block_link_text(const BlockInfo* bi)
{
    return (bi->status & BS_WHITELIST) && bi->timer == 0 ? "Block" : "Unblock";
}

const char* page_field(WebSession* s, const char* name)
{
    for (ArgSet* set = s->args; set; set = set->next) {
        for (int i = 0; i < set->count; i++) {
            if (strcasecmp(set->pairs[i].name, name) == 0)
                return set->pairs[i].value;
        }
    }
    return nullptr;
}

ListLock::ListLock(bool with_names) : names(with_names)
{
    lock_enter(lk_blockindex);
    if (names)
        lock_enter(lk_community);
}

ListLock::~ListLock()
{
    if (names)
        lock_leave(lk_community);
    lock_leave(lk_blockindex);
}

int list_motives_ssi(WebSession* s, OpenFile*)
{
    const BlockEntry* e = nullptr;
    if (const char* url = wi_formstring(s, "url")) {
        e = tv_findname(url);
    } else if (const char* ip = wi_formstring(s, "ip")) {
        uint32_t addr;
        if (!ipparse(ip, &addr))
            e = tv_findip(addr);
    }
    const Reason* current = e ? e->bi.reason : nullptr;
    wi_printf(s, "<table border=0 width=80%c >", '%');
    for (int i = 0; i < REASON_COUNT; i++) {
        if (i % 3 == 0)
            wi_printf(s, "<tr>");
        const Reason& r = reasons[i];
        wi_printf(s, "<td><input type=radio name=reason value=\"%s\" %s>%s</td>\n", r.name,
                  current == &r ? "CHECKED" : "", r.name);
        if (i % 3 == 2)
            wi_printf(s, "</tr>");
    }
    wi_printf(s, "</table>");
    return 0;
}
