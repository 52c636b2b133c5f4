// The GUI's page directory: every page, script, style sheet, picture,
// include routine, include variable, form handler and push page the agent
// serves, in their fixed order, registered into the embedded file system
// together with the users' page-access check.
#pragma once
#include "rorez/emfs.h"
#include "runtime/result.h"

struct User;

constexpr unsigned PAGE_DIR_SIZE = 287;

// The page a handler whose answer depends on its form will answer with,
// named from the request alone, before the handler runs.
using EmResultOf = const char* (*)(WebSession* s);

// One entry as the GUI defines it.
struct PageDef {
    const char* name;
    unsigned flags;       // EMF_*
    EmInclude include;    // EMF_INCLUDE
    EmForm form;          // EMF_FORM, EMF_FORMPAGE
    unsigned number;      // EMF_VARIABLE
    const char* result;   // a handler's one result page, checked before it runs; null when it varies
    unsigned body_max = 0;  // a handler that takes a body bigger than the request buffer: its bound
    EmResultOf result_of = nullptr;  // a handler whose result page varies: names it from the form
};

// The definitions in directory order (PAGE_DIR_SIZE of them).
const PageDef* page_defs();

// Builds the directory from the definitions and the compiled-in assets and
// hands it, the variable printer and the exec routine to the server.
// Returns 0, or RC_FAILED when an entry that carries data has no asset (the
// entry is then served empty).
int webui_register();

// Registers the page-access check of every requested embedded file.
void webui_register_access();

// The check of an embedded file with the session's own credentials, as for
// a request: non-zero allows.
int webui_session_access(WebSession* s, const EmFile* file);

// The account of the session's Basic credentials, or null.
const User* webui_session_user(WebSession* s);
// The form field that carries the token of config/formtoken.h.
constexpr const char FORM_TOKEN_FIELD[] = "guitok";

// Runs a form handler for the session's requested handler file. The result
// page it chose is checked against the user's permissions like a requested
// page: refused, the answer is 401 instead, so a handler cannot show a page
// the user may not open. Returns the handler's result.
const char* webui_run_form(WebSession* s, EmForm handler);
