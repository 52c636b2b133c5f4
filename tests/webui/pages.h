// The agent's page directory for the page tests, and the first result page
// opened once per process before anything is counted.
#pragma once
#include "rorez/emfs.h"
#include "rorez/forms.h"
#include "rorez/rorez.h"
#include "rorez/ssi.h"
#include "webui/pagedir.h"

#include <set>
#include <string>

// The agent's pages registered with the server while it lives; afterwards the
// server has no directory, variable printer or command runner left over.
struct RegisteredPages {
    RegisteredPages() { webui_register(); }
    ~RegisteredPages()
    {
        em_set_directory(nullptr);
        wi_set_varprint(nullptr);
        wi_set_exec(nullptr);
    }
    RegisteredPages(const RegisteredPages&) = delete;
    RegisteredPages& operator=(const RegisteredPages&) = delete;
};

// The first result page opened sets up what the file system keeps for good;
// that is not a record the handlers leave behind, so it is opened before a
// test takes its count.
inline void warm_result_page(const char* page)
{
    static std::set<std::string> opened;
    if (!opened.insert(page).second)
        return;
    WebSession* s = wi_newsess();
    wi_redirect(s, page);
    wi_delsess(s);
}
