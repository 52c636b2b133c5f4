// What clients did wrong, counted: bad input from the network never writes a
// line per request. Each kind writes at most one line a minute, with the
// count since its last line.
#pragma once

enum WebOdd {
    WO_BADREQ,    // malformed head or arguments
    WO_METHOD,    // a method the server does not serve
    WO_STUCK,     // a session that stopped moving
    WO_DEADLINE,  // a request head and body not complete in time
    WO_SLOWCAP,   // a slow reader ended to make way for another client
    WO_RECV,      // receive errors
    WO_SEND,      // send errors: the peer has gone
    WO_LONGLINE,  // a formatted piece of a page longer than the formatter's line
    WO_KINDS
};

void wi_count(WebOdd kind);
unsigned long wi_counted(WebOdd kind);  // since start
