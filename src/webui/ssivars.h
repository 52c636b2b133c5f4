// The include variables 213 to 260 of the pages: settings, the viewed
// interface's addresses and the checkbox states of the preference pages.
#pragma once

struct WebSession;

constexpr unsigned SSI_VAR_FIRST = 213;
constexpr unsigned SSI_VAR_LAST = 260;

// The variable's directory name, or null outside 213..260.
const char* ssi_variable_name(unsigned number);
// Writes the value; 0, or WI_EVALUE for a number outside 213..260.
int ssi_variable_print(WebSession* s, unsigned number);
