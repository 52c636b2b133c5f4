// The embedded HTTP server: sessions, their output queue and open files, the
// file-system tables it reads pages from, and the service loop of the
// "Web server" task. One request per connection, every response built whole
// in memory before it goes out.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/result.h"

// Results of the server's routines.
enum {
    WI_ESOCKET = -1001,   // socket failure
    WI_ENOMEM = -1002,    // out of memory
    WI_EREQUEST = -1003,  // malformed request or arguments
    WI_ENOFILE = -1004,   // no such file
    WI_EINTERNAL = -1005, // bad handle, missing routine
    WI_EVALUE = -1006,    // bad value or refused form
    WI_EDIRECTIVE = -1007,// malformed include or exec directive
    WI_EAUTH = -1008,     // credentials refused
};

constexpr int WI_REQ_SIZE = 1536;   // request head and POST body together
constexpr int WI_BLOCK = 8192;      // text of one output block
constexpr int WI_FILEBUF = 4096;    // read buffer of an open file
constexpr int WI_MAX_WAIT = 64;     // sockets per wait set
constexpr int WI_MAX_SESSIONS = 128;
constexpr uint32_t WI_STUCK_TICKS = 270;   // no byte moved for this long
// Slow or idle clients cannot take every session: a whole request head and
// body must arrive within WI_REQUEST_TICKS of the accept, however slowly it
// trickles in; a session still reading after WI_SLOW_TICKS is slow (it makes
// way only while the table is nearly full, or its address has many), one
// address keeps at most WI_SLOW_PER_ADDR of those, and the oldest of them
// make way for new clients so that WI_SPARE_SESSIONS stay free.
constexpr uint32_t WI_REQUEST_TICKS = 10 * 18;
constexpr uint32_t WI_SLOW_TICKS = 4;  // about a quarter of a second
constexpr int WI_SLOW_PER_ADDR = 32;
constexpr int WI_SPARE_SESSIONS = 16;
constexpr int WI_NAME_MAX = 128;    // a page name given to wi_redirect, arguments included
// Bodies bigger than the request buffer go only to the entries that take one
// (EmFile body_max), at most WI_BIG_BODIES at a time. A refused one is read
// and thrown away up to WI_DISCARD_MAX, so that the client, still sending,
// reads the refusal rather than a reset.
constexpr int WI_BIG_BODIES = 4;
constexpr long WI_DISCARD_MAX = 32L << 20;
// The server is one task: while it builds or sends a page, every other
// session waits. So one pass of the service loop builds at most
// WI_HEAVY_PER_PASS of the heavy pages (those of reuse.h), the oldest
// requests first, and sends at most WI_SEND_SLICE bytes to each session;
// small pages are built and sent in the pass that reads their request.
constexpr uint32_t WI_HEAVY_PER_PASS = 2;
constexpr size_t WI_SEND_SLICE = 64 * 1024;

// WS_HOLD: an answer held back until hold_until (a refused login).
enum WsState { WS_HEAD = 0, WS_BODY = 1, WS_SERVE = 2, WS_SEND = 3, WS_CLOSE = 4, WS_HOLD = 5 };

enum {
    WSF_HEADSENT = 0x08,  // the 200 header has been queued
    WSF_BINARY = 0x10,    // the file goes out as it is, without include processing
    WSF_HEADONLY = 0x20,  // a HEAD request: the header of the answer alone
    WSF_GZIP = 0x40,      // the client takes gzip-compressed text
    WSF_GZIPPED = 0x80,   // the queued text has been compressed
    WSF_DISCARD = 0x100,  // the body is read and thrown away, then refused
    WSF_CONTINUE = 0x200, // the client waits for "100 Continue" before its body
    WSF_KEEP = 0x400,     // the page being built is kept for the same request (reuse.h)
};

// The first four bytes of a request as one big-endian word.
constexpr uint32_t WI_GET = 0x47455420;   // "GET "
constexpr uint32_t WI_POST = 0x504F5354;  // "POST"
constexpr uint32_t WI_PUT = 0x50555420;   // "PUT "
constexpr uint32_t WI_HEAD = 0x48454144;  // "HEAD"

struct WebSession;
struct ArgSet;
struct FormFile;

struct OutBlock {
    OutBlock* next;
    WebSession* sess;
    unsigned used;
    unsigned sent;  // bytes of text already taken by the socket
    char text[WI_BLOCK];
};

// A file system: a table of operations the server tries in order.
struct FileSystem {
    void* (*open)(const char* name, const char* mode);
    long (*read)(void* buf, size_t size, size_t count, void* handle);
    long (*write)(const void* buf, size_t size, size_t count, void* handle);
    int (*close)(void* handle);
    int (*seek)(void* handle, long offset, int whence);
    long (*tell)(void* handle);
    int (*check)(void* handle, const char* user, const char* password);  // non-zero allows
    void* spare;
};

struct OpenFile {
    OpenFile* next;  // the file below on the stack
    void* handle;
    const FileSystem* fs;
    WebSession* sess;
    unsigned char buf[WI_FILEBUF];
    unsigned fill;   // bytes in buf
    unsigned scan;   // where include processing resumes
    unsigned sent;   // bytes of buf already sent (binary files)
    bool ended;      // the file's data has run out
};

struct WebSession {
    WebSession* next;
    int sock;                 // -1 once closed
    int state;
    char request[WI_REQ_SIZE + 1];  // always ends in a zero byte
    int received;
    int content_length;
    char* body;
    OutBlock* out_head;
    OutBlock* out_tail;
    const char* target;
    const char* referer;
    const char* authorization;
    const char* host;
    const char* origin;
    const char* query;        // the request's query string, or null
    ArgSet* args;
    OpenFile* files;
    uint32_t method;
    unsigned flags;
    const char* content_type;
    uint32_t last_active;
    uint32_t accepted;        // tick of the accept
    uint32_t peer;            // the client's address, network order
    uint32_t hold_until;      // WS_HOLD: the tick the answer goes
    int hold_status;          // WS_HOLD: the status it carries
    uint32_t heavy_turn;      // WS_SERVE of a heavy page: its place in the queue, else 0
    long raw_left;            // bytes of a binary file still to send
    char redirect_name[WI_NAME_MAX];
    const char* body_type;    // the request's Content-Type, or null
    char* body_buf;           // a body that does not fit in request, or null
    int body_have;            // bytes of it received
    int discard_left;         // WSF_DISCARD: bytes still to come
    int discard_why;          // WSF_DISCARD: what the refusal says (body.h)
    FormFile* file;           // the file of a multipart form, or null
};

// Server-wide settings, read without a lock.
extern int localonly;  // admit only this computer's own addresses
void wi_configure(unsigned port, const char* default_page);
const char* wi_default_page();
void wi_set_poll_ms(int ms);  // the wait of one pass; 5000 unless changed

int wi_listen();              // 0 or WI_ESOCKET
int wi_listen_port();         // the port actually bound, or -1
int wi_listen_error();        // the system error number of a failed wi_listen, else 0
int wi_start_task();          // registers the "Web server" task; 0 or RC_FAILED
void wi_entry(void*);         // the task body: wi_poll for as long as the server listens
int wi_poll();                // one pass: steps taken, or a negative status
int wi_accept();             // 1: a connection taken (or turned away), 0: none queued, or a negative status
// One step of one session; readable and writable are what the wait reported
// for its socket. Returns the parse, serve and send steps taken; *released is
// set when the session has been freed.
int wi_stepsess(WebSession* s, bool readable, bool writable, bool* released);
bool wi_peer_admitted(uint32_t peer, uint32_t local);  // the local-only rule
uint32_t wi_loopback();       // 127.0.0.1 as stored: network order, first byte first

uint32_t wi_heavy_turn();     // the next place in the queue of heavy builds (never 0)
WebSession* wi_newsess();
void wi_delsess(WebSession* s);
WebSession* wi_sessions();    // the newest session; next links the others

int wi_parsereq(WebSession* s);
void wi_senderror(WebSession* s, int status);
int wi_sendresp(WebSession* s);
int wi_sendraw(WebSession* s);
void wi_done(WebSession* s);
// Splits the request's Basic credentials: names and passwords of up to
// WI_CRED_MAX characters; user and password hold WI_CRED_MAX + 1 and are
// both empty when there are none or either is longer.
constexpr size_t WI_CRED_MAX = 32;
void wi_basicauth(const char* authorization, char* user, char* password);

int wi_fopen(WebSession* s, const char* name, const char* mode);
void wi_fclose(OpenFile* f);

// Appends bytes to the session's response, filling the tail block first; 0 or WI_ENOMEM.
int wi_append(WebSession* s, const char* text, size_t n);
size_t wi_queued(const WebSession* s);  // bytes of response text not yet sent

// The date text of a response header for secs since 1970, in UTC.
void wi_date(int64_t secs, char* out, size_t outlen);
