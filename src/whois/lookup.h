// The pages' whois lookup: the query runs on a task of its own, so the web
// server goes on answering while the servers take their time; the page asks
// again until the answer is there.
#pragma once
#include "whois/query.h"

#include <cstdint>

enum WhoisLookup { WL_RUNNING = 0, WL_DONE = 1 };

// Called by the web server task only. WL_DONE when the query (text, kind) has
// finished: *slot is the answering slot of *run, or -1 with *msg set.
// WL_RUNNING while it or another query runs. A query is started unless its
// answer came less than a minute ago, or it failed and that has not been
// shown yet.
int whois_lookup(const char* text, uint32_t kind, const WhoisRun** run, int* slot, const char** msg);

// Waits until no query runs (the end of the agent, and tests).
void whois_lookup_drain();
