// Outside text echoed as a quoted script string inside a double-quoted
// attribute, as in onClick="f('NAME')": escaped for the string, then for
// the attribute around it.
#pragma once

struct WebSession;

void put_js_attr(WebSession* s, const char* text);
