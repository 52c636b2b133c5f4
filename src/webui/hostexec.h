// The exec command "host" of machost.htm: one field of the host argument's
// MAC host, chosen by the first four characters of word.
#pragma once

struct WebSession;

void exec_host_field(WebSession* s, const char* word);
