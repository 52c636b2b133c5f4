// Content word scoring: the words of a web page's text, weighted by the
// listed content words, judge whether the page is blocked.
#pragma once
#include <cstdint>

struct Conn;

// Scores one chunk of a connection's response body; may cut the connection
// and add block entries to the local community.
void content_score(Conn* c, const char* text, int len);
