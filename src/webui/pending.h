// Call points of the GUI's parts that are not built yet. The page directory
// names every include routine and form handler; until its page's work is
// done an entry points here. Each later part replaces its entries' routines
// in the directory and its call point here.
#pragma once

struct WebSession;
struct OpenFile;

// An include routine not built yet: prints nothing.
int pending_include(WebSession* s, OpenFile* f);
// A form handler not built yet: changes nothing and says so on the Form
// Error page, rather than answering as if the form had been applied.
const char* pending_form(WebSession* s);
