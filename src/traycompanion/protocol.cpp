#include "protocol.h"

#include <cerrno>
#include <cstdlib>

bool split_event(const std::string& line, std::vector<std::string>* fields)
{
    fields->clear();
    size_t i = 0, n = line.size();
    while (i < n) {
        if (line[i] == ' ') {
            i++;
            continue;
        }
        std::string f;
        if (line[i] == '"') {
            i++;
            bool closed = false;
            while (i < n) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c != '\\') {
                    f += c;
                    continue;
                }
                if (i >= n)
                    return false;
                switch (line[i++]) {
                case '"': f += '"'; break;
                case '\\': f += '\\'; break;
                case 'n': f += '\n'; break;
                case 'r': f += '\r'; break;
                case 't': f += '\t'; break;
                default: return false;
                }
            }
            if (!closed || (i < n && line[i] != ' '))
                return false;
        } else {
            while (i < n && line[i] != ' ')
                f += line[i++];
        }
        fields->push_back(f);
    }
    return true;
}

namespace {
bool to_long(const std::string& s, long* out)
{
    if (s.empty())
        return false;
    char* end;
    errno = 0;
    long v = strtol(s.c_str(), &end, 10);
    if (errno || *end)
        return false;
    *out = v;
    return true;
}

bool to_int(const std::string& s, int* out)
{
    long v;
    if (!to_long(s, &v) || v < -1000000 || v > 1000000)
        return false;
    *out = (int)v;
    return true;
}
}  // namespace

Event parse_event(const std::string& line)
{
    Event e;
    std::vector<std::string> f;
    if (line == "beep") {
        e.kind = EV_BEEP;
        return e;
    }
    if (line.rfind("open ", 0) == 0) {
        e.url = line.substr(5);
        if (!e.url.empty() && e.url.find(' ') == std::string::npos)
            e.kind = EV_OPEN;
        return e;
    }
    if (line.rfind("console", 0) == 0 || !split_event(line, &f) || f.empty())
        return e;
    const std::string& k = f[0];
    if (k == "tray" && f.size() == 3 && to_int(f[1], &e.icon)) {
        e.text = f[2];
        e.kind = EV_TRAY;
    } else if (k == "popup" && f.size() == 6 && to_long(f[1], &e.id) && to_int(f[2], &e.x) && to_int(f[3], &e.y)) {
        e.caption = f[4];
        e.text = f[5];
        e.kind = EV_POPUP;
    } else if (k == "msgbox" && f.size() == 4 && to_long(f[1], &e.id)) {
        e.caption = f[2];
        e.text = f[3];
        e.kind = EV_MSGBOX;
    } else if (k == "ask" && f.size() == 6 && to_long(f[1], &e.id) && to_int(f[5], &e.def)) {
        e.caption = f[2];
        e.text = f[3];
        std::string b = f[4];
        size_t at = 0;
        while (at <= b.size()) {
            size_t comma = b.find(',', at);
            if (comma == std::string::npos)
                comma = b.size();
            if (comma > at)
                e.buttons.push_back(b.substr(at, comma - at));
            at = comma + 1;
        }
        e.kind = e.buttons.empty() ? EV_OTHER : EV_ASK;
    }
    return e;
}

int button_number(const std::string& name)
{
    if (name == "ok")
        return 1;
    if (name == "cancel")
        return 2;
    if (name == "yes")
        return 6;
    if (name == "no")
        return 7;
    return 0;
}

bool url_allowed(const std::string& url)
{
    return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

std::string popup_text(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i];
    }
    return out;
}
