// Wildcard patterns of window titles and classes: '*' any run of characters
// (also none), '?' any one character, anything else itself.
#pragma once

// True when pattern matches the whole of text. Iterative, keeping only the
// last '*' to fall back to: at most strlen(pattern) * strlen(text) steps,
// where the plain recursive definition is exponential in the stars.
bool rp_match(const char* pattern, const char* text);

// Upper-cases the ASCII letters of s in place; other bytes stay.
void rp_upcase(char* s);
