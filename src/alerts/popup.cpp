#include "alerts/popup.h"

#include "config/params.h"
#include "platform/clock.h"
#include "platform/ctlsock.h"
#include "platform/msgbox.h"
#include "platform/popup.h"
#include "platform/shellopen.h"
#include "runtime/agentinfo.h"
#include "runtime/panic.h"
#include "runtime/trace.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

const char POPUP_FULL_TEXT[] = "Cannot open any more of these 'alarm' Windows until \nyou close a few old ones by "
                               "clicking their buttons.\nApp is still recording the alarms in the log.";

namespace {
struct OpenPopup {
    long id;  // 0: a free slot
    const Alert* alert;
    int64_t opened_ms;
};

std::mutex g_mu;  // the slots; the count is read without it
OpenPopup g_popups[POPUP_LIMIT];
std::atomic<int> g_open{0};

OpenPopup* find_locked(long id)
{
    if (id <= 0)
        return nullptr;
    for (OpenPopup& p : g_popups)
        if (p.id == id)
            return &p;
    return nullptr;
}

// "Disable Alert": the pop-up bit of the alert's mask, kept in orva.cfg. A
// save that fails is said in the log; the bit stays cleared for this run.
void disable_popups(const Alert* a)
{
    Alert* own = &alerts[a - alerts];
    own->mask.fetch_and(~AD_POPUP);
    if (params_save(PARAMS_FILE) != 0)
        tv_log(0, "Disable Alert \"%s\": unable to save %s\n", a->title, PARAMS_FILE);
}

// Each pop-up lands 20 pixels right of and below the last one; the first at
// 320, 220.
std::atomic<int> g_x{300}, g_y{200};
constexpr int WRAP_COLUMN = 50;
}  // namespace

void popup_reflow(const char* text, char* out, size_t len)
{
    if (len == 0)
        return;
    size_t end = len > 4 ? len - 4 : 0;  // the last usable byte stands here
    size_t o = 0;
    size_t line_start = 0;
    const char* p = text;
    while (*p && o < end) {
        char c = *p;
        if (c == '\r' || c == '\n') {
            p += (c == '\r' && p[1] == '\n') ? 2 : 1;
            if (o + 2 > end)
                break;
            out[o++] = '\r';
            out[o++] = '\n';
            line_start = o;
            continue;
        }
        if (o - line_start + 1 >= WRAP_COLUMN) {
            size_t blank = o;
            while (blank > line_start && out[blank - 1] != ' ')
                blank--;
            if (blank == line_start) {
                // No blank to break at: the rest goes as it is.
                while (*p && o < end)
                    out[o++] = *p++;
                break;
            }
            // Move the word after the blank onto a new line.
            size_t tail = o - blank;
            if (o + 2 > end)
                break;
            memmove(out + blank + 2, out + blank, tail);
            out[blank] = '\r';
            out[blank + 1] = '\n';
            o += 2;
            line_start = blank + 2;
            continue;
        }
        out[o++] = c;
        p++;
    }
    out[o] = '\0';
}

void alert_popup(const Alert* a, const char* text)
{
    popup_expire(plat_mono_ns() / 1000000);
    int before = g_open.fetch_add(1);
    if (before >= POPUP_LIMIT) {
        g_open.fetch_sub(1);
        return;
    }
    if (before + 1 == POPUP_LIMIT) {
        plat_msgbox(display_name, POPUP_FULL_TEXT);
        g_open.fetch_sub(1);
        return;
    }
    // Room for every line end to double and every break to add one: the
    // reflowed text is never cut, whatever its length.
    size_t len = 2 * strlen(text) + 32;
    char* flowed = (char*)malloc(len);
    if (!flowed)
        panic("popup text alloc failed");
    popup_reflow(text, flowed, len);
    int x = g_x.fetch_add(20) + 20;
    int y = g_y.fetch_add(20) + 20;
    int id = ctl_next_id();
    {
        // Recorded before the desktop can see it, so no answer comes first.
        std::lock_guard<std::mutex> lk(g_mu);
        for (OpenPopup& p : g_popups)
            if (p.id == 0) {
                p = {id, a, plat_mono_ns() / 1000000};
                break;
            }
    }
    plat_popup(id, x, y, a ? a->title : "", flowed);
    free(flowed);
}

bool popup_answer(long id, long button)
{
    const Alert* a = nullptr;
    {
        std::lock_guard<std::mutex> lk(g_mu);
        OpenPopup* p = find_locked(id);
        if (!p)
            return false;
        a = p->alert;
        p->id = 0;
    }
    g_open.fetch_sub(1);
    switch (button) {
    case POPUP_OK:
    case POPUP_CANCEL:
        break;
    case POPUP_MORE_INFO:
        if (a && a->info && *a->info) {
            std::string url = std::string("http://") + a->info;
            plat_shell_open(url.c_str());
        }
        break;
    case POPUP_DISABLE_ALERT:
        if (a)
            disable_popups(a);
        break;
    default:
        trap();
    }
    return true;
}

void popup_expire(int64_t now_ms)
{
    std::lock_guard<std::mutex> lk(g_mu);
    for (OpenPopup& p : g_popups)
        if (p.id != 0 && now_ms - p.opened_ms > POPUP_TIMEOUT_MS) {
            ctl_release(p.id);
            p.id = 0;
            g_open.fetch_sub(1);
        }
}

int popup_open_count() { return g_open.load(); }
