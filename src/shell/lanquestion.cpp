#include "shell/lanquestion.h"

#include "netdb/hosts.h"
#include "netdb/lans.h"
#include "platform/ask.h"
#include "runtime/trace.h"
#include "shell/question.h"

#include <atomic>

const char LAN_QUESTION_CAPTION[] = "Restart for changed LAN";
const char LAN_QUESTION_TEXT[] =
    "The system has apparently changed LANs. Please press OK \nto clear the database. You may use Cancel to try to go "
    "\nahead with the old LAN database, but if you are on another \nLAN this may disrupt it.\n";

namespace {
std::atomic<int> g_waiting{0};  // the main thread's own: asked and answered there
}

void lan_message(long a, long)
{
    if (a != LAN_MSG_CHANGED || g_waiting.load() != 0)
        return;
    lan_question_asked(ask_ok_cancel(LAN_QUESTION_CAPTION, LAN_QUESTION_TEXT));
}

void lan_question_asked(int id)
{
    if (id > 0)
        g_waiting.store(id);
}

bool lan_question_answer(long id, long button)
{
    int w = g_waiting.load();
    if (w == 0 || id != w)
        return false;
    g_waiting.store(0);
    plat_ask_wait(w, 0);  // answered: the question is forgotten
    if (button == ANSWER_OK) {
        trace_printf("Changed LAN: clearing the database\n");
        tables_clear();
    }
    return true;
}

int lan_question_waiting() { return g_waiting.load(); }
