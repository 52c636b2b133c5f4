// The installer's command line: "title|class|message|caption".
#pragma once
#include <cstddef>

constexpr size_t RP_FIELD = 256;  // each field with its terminating NUL

struct RpFields {
    char title[RP_FIELD];    // window-title pattern, "" for none
    char wclass[RP_FIELD];   // window-class pattern, "" for none
    char message[RP_FIELD];  // the box's text
    char caption[RP_FIELD];  // the box's caption
};

extern const char RP_DEFAULT_MESSAGE[];

// Fills f from line (null counts as empty). message and caption start as
// RP_DEFAULT_MESSAGE and default_caption; a field that is given and not
// empty replaces them. Each field is cut to RP_FIELD - 1 bytes; fields after
// the fourth are ignored.
void rp_split(const char* line, const char* default_caption, RpFields* f);
