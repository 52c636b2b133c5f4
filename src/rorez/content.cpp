// Content types by file-name extension.
#include "rorez/forms.h"

#include <cstring>
#include <strings.h>

namespace {
struct ContentType {
    const char* ext;
    const char* type;
    bool binary;
};

const ContentType TYPES[] = {
    {"JPG", "image/jpeg", true},
    {"JPEG", "image/jpeg", true},
    {"PNG", "image/png", true},
    {"GIF", "image/gif", true},
    {"WAV", "audio/wav", true},
    {"MP3", "audio/mp3", true},
    {"WMV", "video/x-ms-wmv", true},
    {"PDF", "application/pdf", true},
    {"SWF", "application/x-shockwave-flash", true},
    // Browsers refuse a style sheet or script served as HTML. Both still pass
    // through the include engine: a script may carry live data.
    {"CSS", "text/css", false},
    {"JS", "text/javascript", false},
    {"ICO", "image/x-icon", true},
    {"SVG", "image/svg+xml", true},
};
}  // namespace

// Only the first four characters of the extension count: "jpegx" is JPEG.
const char* wi_content_type(const char* name, bool* binary)
{
    const char* dot = name ? strrchr(name, '.') : nullptr;
    if (dot) {
        for (const ContentType& t : TYPES) {
            if (strncasecmp(dot + 1, t.ext, 4) == 0) {
                *binary = t.binary;
                return t.type;
            }
        }
    }
    *binary = false;
    return nullptr;
}

int wi_setcontent(WebSession* s)
{
    bool binary;
    const char* type = wi_content_type(s->target, &binary);
    s->content_type = type ? type : "text/html";
    if (type && binary)
        s->flags |= WSF_BINARY;
    else
        s->flags &= ~WSF_BINARY;
    return type ? 1 : 0;
}
