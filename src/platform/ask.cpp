#include "platform/ask.h"

#include "platform/ctlsock.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

namespace {
struct Question {
    int id;  // 0: a free slot
    int def;
    int answer;  // -1 until answered
};

std::mutex g_mu;
std::condition_variable g_cv;
Question g_q[ASK_MAX];

Question* find_locked(long id)
{
    if (id <= 0)
        return nullptr;
    for (Question& q : g_q)
        if (q.id == id)
            return &q;
    return nullptr;
}

// The button names go into the event as one field: letters and commas only.
bool buttons_ok(const char* b)
{
    if (!*b)
        return false;
    for (const char* p = b; *p; p++)
        if (!((*p >= 'a' && *p <= 'z') || *p == ','))
            return false;
    return true;
}
}  // namespace

int plat_ask(const char* caption, const char* text, const char* buttons, int def)
{
    if (!buttons_ok(buttons))
        return -1;
    int id = ctl_next_id();
    {
        std::lock_guard<std::mutex> lk(g_mu);
        Question* slot = nullptr;
        for (Question& q : g_q)
            if (q.id == 0) {
                slot = &q;
                break;
            }
        if (!slot)
            return -1;
        *slot = {id, def, -1};
    }
    fprintf(stderr, "%s: %s\n", caption, text);
    fflush(stderr);
    std::string ev = "ask " + std::to_string(id) + " ";
    ctl_quote(ev, caption);
    ev += ' ';
    ctl_quote(ev, text);
    ev += ' ';
    ev += buttons;
    ev += ' ';
    ev += std::to_string(def);
    ctl_event_held(id, ev);
    return id;
}

int plat_ask_wait(int id, int timeout_ms)
{
    std::unique_lock<std::mutex> lk(g_mu);
    Question* q = find_locked(id);
    if (!q)
        return -1;
    g_cv.wait_for(lk, std::chrono::milliseconds(timeout_ms), [q, id] { return q->id != id || q->answer >= 0; });
    int r = q->answer >= 0 ? q->answer : q->def;
    q->id = 0;
    ctl_release(id);  // answered, or it keeps its default from now on
    return r;
}

int plat_ask_answered(int id)
{
    std::lock_guard<std::mutex> lk(g_mu);
    Question* q = find_locked(id);
    return q ? q->answer : -1;
}

bool plat_answer(long id, long button)
{
    {
        std::lock_guard<std::mutex> lk(g_mu);
        Question* q = find_locked(id);
        if (!q)
            return false;
        // The first answer counts: a second desktop's late click changes nothing.
        if (q->answer < 0 && button >= 0 && button < 1000000)
            q->answer = (int)button;
    }
    g_cv.notify_all();
    return true;
}
