// Results of the agent's routines: 0 for success, a small negative value for
// a failure. Each routine's comment says which of these it gives, and when.
// The web server answers with its own family, WI_E* (rorez/rorez.h); a few
// folders keep a family of their own beside these (SE_*, TCP_SEND_*, CDB_*).
#pragma once

constexpr int RC_FAILED = -1;    // refused or not done: a bad argument, nothing sent, nothing made
constexpr int RC_BADLINE = -1;   // a line of a settings file not in its form
constexpr int RC_NOBUF = -2;     // no buffer or memory for it
constexpr int RC_NODATA = -3;    // what it works from cannot be read, or is missing
constexpr int RC_NOOPEN = -4;    // cannot open or create, or is not open
constexpr int RC_NOHOST = -4;    // no host record has the address it names
constexpr int RC_NOTFOUND = -6;  // no such thing
constexpr int RC_BADVALUE = -6;  // a value or message malformed or out of range
constexpr int RC_NOACCESS = -7;  // a file that is there cannot be opened, read or written
constexpr int RC_IFDOWN = -8;    // the interface cannot be used now: no address, or it cannot send
constexpr int RC_TIMEOUT = -9;   // did not finish in time
