#include "alerts/popup.h"

#include "platform/popup.h"

#include <atomic>
#include <cstring>

namespace {
// Each pop-up lands 20 pixels right of and below the last one; the first at
// 320, 220.
std::atomic<int> g_x{300}, g_y{200};
constexpr int WRAP_COLUMN = 50;
}  // namespace

void popup_reflow(const char* text, char* out, size_t len)
{
    if (len == 0)
        return;
    size_t end = len > 4 ? len - 4 : 0;  // the last usable byte stands here
    size_t o = 0;
    size_t line_start = 0;
    const char* p = text;
    while (*p && o < end) {
        char c = *p;
        if (c == '\r' || c == '\n') {
            p += (c == '\r' && p[1] == '\n') ? 2 : 1;
            if (o + 2 > end)
                break;
            out[o++] = '\r';
            out[o++] = '\n';
            line_start = o;
            continue;
        }
        if (o - line_start + 1 >= WRAP_COLUMN) {
            size_t blank = o;
            while (blank > line_start && out[blank - 1] != ' ')
                blank--;
            if (blank == line_start) {
                // No blank to break at: the rest goes as it is.
                while (*p && o < end)
                    out[o++] = *p++;
                break;
            }
            // Move the word after the blank onto a new line.
            size_t tail = o - blank;
            if (o + 2 > end)
                break;
            memmove(out + blank + 2, out + blank, tail);
            out[blank] = '\r';
            out[blank + 1] = '\n';
            o += 2;
            line_start = blank + 2;
            continue;
        }
        out[o++] = c;
        p++;
    }
    out[o] = '\0';
}

void alert_popup(const Alert* a, const char* text)
{
    int x = g_x.fetch_add(20) + 20;
    int y = g_y.fetch_add(20) + 20;
    size_t len = strlen(text) + 32;
    char flowed[1024];
    if (len > sizeof flowed)
        len = sizeof flowed;
    popup_reflow(text, flowed, len);
    plat_popup(x, y, a ? a->title : "", flowed);
}
