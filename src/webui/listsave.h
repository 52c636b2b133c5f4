// The forms answer only once their change is on disk: an edit the file did
// not take is reported on the Form Error page, never as done. And
// the note on the block-list pages when the file is not what the lists are.
#pragma once
#include <cstdint>

#include "policy/community.h"

struct WebSession;
struct OpenFile;

// After a form that may have changed the lists (changes: community_changes
// before it ran): null when nothing changed or the file now holds the
// change, else the error text.
const char* lists_saved(uint32_t changes);

using FormHandler = const char* (*)(WebSession*);

// The event log's record of a change of the lists from the GUI: the user of
// the request, the handler and its form fields.
struct ListChange {
    char page[32];
    char what[320];
};
void list_change_begin(WebSession* s, ListChange* lc);
void list_change_end(WebSession* s, const ListChange* lc);

template <FormHandler Handler>
const char* saving_lists(WebSession* s)
{
    uint32_t before = community_changes();
    ListChange lc;
    list_change_begin(s, &lc);
    const char* err = Handler(s);
    if (!err && community_changes() != before)
        list_change_end(s, &lc);
    return err ? err : lists_saved(before);
}

// A settings form's error text when the parameters file could not be written.
const char* setting_not_saved();

// cmntyinfo.ssi, on the block-list and host pages: a warning when the
// community file that failed to load was kept aside, or when the last change
// could not be saved; nothing otherwise.
int cmntyinfo_ssi(WebSession* s, OpenFile* f);
