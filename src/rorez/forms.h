// What pages and form handlers use: the request's decoded arguments, the
// form readers, the formatted output, the escaping of echoed text, the
// content type of a response, the result page of a form and the Form Error page.
#pragma once
#include "rorez/rorez.h"

#include <cstdarg>

struct ArgPair {
    char* name;
    char* value;
};

// One decoded argument string. The set owns a copy of the text it was
// decoded from, so its names and values live as long as the set.
struct ArgSet {
    ArgSet* next;  // the set below
    int count;
    ArgPair* pairs;
};

// The file sent with a multipart form: its field, the name the browser
// gave it (as sent, unchecked) and its bytes, which live in the session's
// body until the session ends.
constexpr size_t WI_FILENAME_MAX = 255;
struct FormFile {
    char field[64];
    char filename[WI_FILENAME_MAX + 1];
    const unsigned char* data;
    size_t len;
};
// The file of the field name (any letter case), or null; a file input left
// empty sends a file with an empty name.
const FormFile* wi_formfile(WebSession* s, const char* name);

int wi_parseargs(WebSession* s, const char* text);          // 0 or WI_ENOMEM
int wi_parseargs_n(WebSession* s, const char* text, size_t len);
// Pushes a set of count name and value texts given by their lengths, taken
// as they are (no decoding); 0 or WI_ENOMEM.
struct ArgText {
    const char* name;
    size_t name_len;
    const char* value;
    size_t value_len;
};
int wi_pushargs(WebSession* s, const ArgText* texts, int count);
void wi_popargs(WebSession* s, ArgSet* set);                 // unlinks and frees that set
const char* wi_formstring(WebSession* s, const char* name);  // value, or null when missing or empty
// The field's dotted address as ipparse reads it: null, or ipparse's message
// ("unknown form control name" when the field is missing or empty).
const char* wi_formip(WebSession* s, const char* name, uint32_t* addr);
int wi_formint(WebSession* s, const char* name, long* value);  // 0 or WI_EVALUE
int wi_formbool(WebSession* s, const char* name);

int wi_printf(WebSession* s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int wi_vprintf(WebSession* s, const char* fmt, va_list ap);
int wi_putulong(WebSession* s, unsigned long value);
int wi_putstring(WebSession* s, const char* text);
// Echo outside text: HTML-escaped (& < > " '), or escaped for a JavaScript
// string literal inside a page (quotes, backslashes, line ends, < > &).
int wi_puthtml(WebSession* s, const char* text);
int wi_putjs(WebSession* s, const char* text);
// A value put into a link's query: percent-encoded but for A-Z a-z 0-9 - . _ ~
int wi_puturl(WebSession* s, const char* text);
// The same into a buffer; the result is cut whole characters at a time and
// always ends in a zero byte. Returns the length written.
size_t wi_html_escape(char* out, size_t outlen, const char* text);
size_t wi_js_escape(char* out, size_t outlen, const char* text);
size_t wi_url_escape(char* out, size_t outlen, const char* text);

int wi_setcontent(WebSession* s);  // 1 when the extension is listed, else 0
const char* wi_content_type(const char* name, bool* binary);

// Makes the session serve name next (arguments after "?" are decoded and
// pushed); 0, or the status after a 404 has been sent.
int wi_redirect(WebSession* s, const char* name);
// Sends the Form Error page. text is HTML: a handler escapes any value it
// puts into it.
void wi_formerror(WebSession* s, const char* text);

// A form handler must not act on a request sent from another site's page:
// true when neither Origin nor Referer names a site other than Host.
bool wi_same_site(const char* host, const char* origin, const char* referer);
