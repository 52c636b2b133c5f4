// Heavy pages kept built for a moment. A page named by wi_set_reusable is
// built once and its text given again, until WI_REUSE_TICKS ticks have
// begun since, to requests with the same target, query and credentials (so
// the same user, rights and form token). Any form handler that runs drops
// every kept page, so a change made through the GUI shows at once; a change
// on the network shows within one tick (1/18 s), as it would in a page that
// took that long to build.
#pragma once

struct WebSession;

constexpr unsigned WI_REUSE_TICKS = 1;  // kept for the rest of the tick it was built in
constexpr int WI_REUSE_SLOTS = 4;

// The pages that may be kept (names of the embedded directory); the array
// stays the caller's. n = 0 keeps none.
void wi_set_reusable(const char* const* names, int n);

// Whether s asks for a page that may be kept (so a heavy one).
bool wi_reuse_listed(const WebSession* s);

// At the start of a serve: 1 when a kept text was queued for s (its files
// closed); 0 when s builds the page itself, then marked to be kept when it
// may be; WI_ENOMEM when the text did not fit (s must close).
int wi_reuse_take(WebSession* s);
// When s has built its whole page: kept if s was marked.
void wi_reuse_keep(WebSession* s);
// A form ran: nothing kept is given again.
void wi_reuse_drop();
// s is freed: a page it was building is not kept.
void wi_reuse_forget(const WebSession* s);
