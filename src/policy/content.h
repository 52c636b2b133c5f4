// Content word scoring: the words of a web page's text, weighted by the
// listed content words, judge whether the page is blocked. The scorer knows
// no connection: traffic analysis keeps the counts in the connection and cuts
// it when the scorer says so.
#pragma once
#include <cstdint>

struct BlockedIp;

// Running counts of one scored text; zero at its start.
struct WordScore {
    int32_t words;       // words seen so far
    int32_t lastscored;  // the word count at the last listed word
    int32_t score;
};

// Scores one chunk of the text (len bytes readable at text). 1 when the page
// must be blocked (a word of weight "no", or a dense enough page at the end of
// the chunk), else 0. Does nothing while content scanning is off.
int content_scan(WordScore* ws, const char* text, int len);

// The entries of a page blocked for its content: the web server's address
// (and the host name of url, when given) in the local community with the
// reason "Content", and the block-log line. The address entry, or none.
BlockedIp* content_block(uint32_t remote_addr, const char* url, const WordScore* ws);
