#include "webui/jsattr.h"

#include "rorez/forms.h"

void put_js_attr(WebSession* s, const char* text)
{
    // Names of up to 64 characters, each grown to at most six ("\u003c");
    // a longer text is cut whole characters at a time.
    char js[64 * 6 + 1];
    wi_js_escape(js, sizeof js, text);
    wi_puthtml(s, js);
}
