// Serving a session's open files into its response, with the server-side
// include and exec directives expanded on the way.
#pragma once
#include "rorez/rorez.h"

#include <cstddef>

constexpr int SSI_MAX_DIRECTIVE = 512;  // "<!--#" through "-->"
constexpr int SSI_MAX_NAME = 64;        // the file name of an include, without arguments
constexpr int SSI_MAX_EXEC = 128;       // the argument of an exec directive
constexpr int SSI_MAX_DEPTH = 8;        // files open on one session's stack

// The pages' routines, registered by the GUI.
using WiVarPrint = int (*)(WebSession* s, unsigned number);
using WiExec = int (*)(WebSession* s, const char* argument);
void wi_set_varprint(WiVarPrint fn);
void wi_set_exec(WiExec fn);

int wi_serve(WebSession* s);  // 0 or a status; non-zero closes the session
int wi_include(WebSession* s, const char* directive, size_t len);
int wi_exec(WebSession* s, const char* directive, size_t len);

// The scanner over a buffer of page text: the next piece at pos is text
// (up to the next possible directive), a whole directive, or, when a
// directive may have begun but its end is not in the buffer yet, a request
// for more bytes. At the end of the file (eof) an unfinished directive is text.
enum SsiPiece { SSI_TEXT, SSI_DIRECTIVE, SSI_MORE };
int ssi_next(const char* buf, size_t n, size_t pos, bool eof, size_t* len);
