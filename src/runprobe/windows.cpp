#include "windows.h"

#include "wildcard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

namespace {
constexpr size_t NAME_MAX_BYTES = 256;  // a title or class as read, with its NUL

// The installer owns the process: Xlib's default handlers would end it on a
// window that vanished mid-scan (BadWindow) or on a lost connection. For the
// time of one scan the library's own handlers take their place, then the
// installer's come back.
struct Handlers {
    XErrorHandler error;
    XIOErrorHandler io;
};
bool g_lost;  // the connection of the current scan broke

int ignore_error(Display*, XErrorEvent*) { return 0; }
int io_error(Display*) { return 0; }
void io_exit(Display*, void*) { g_lost = true; }

Display* open_display(Handlers* saved)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return nullptr;
    g_lost = false;
    saved->error = XSetErrorHandler(ignore_error);
    saved->io = XSetIOErrorHandler(io_error);
    XSetIOErrorExitHandler(d, io_exit, nullptr);
    return d;
}

void close_display(Display* d, const Handlers* saved)
{
    XCloseDisplay(d);  // on a broken connection it only frees: Xlib writes nothing more to it
    XSetErrorHandler(saved->error);
    XSetIOErrorHandler(saved->io);
}

void copy_cut(char* out, size_t n, const unsigned char* src, size_t len)
{
    if (n == 0)
        return;
    if (len > n - 1)
        len = n - 1;
    memcpy(out, src, len);
    out[len] = '\0';
}

// A property of 8-bit items (a text), cut to n - 1 bytes; false when absent.
bool text_property(Display* d, Window w, Atom prop, char* out, size_t n)
{
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, prop, 0, (long)(n / 4 + 1), False, AnyPropertyType, &type, &format, &items,
                           &after, &data) != Success)
        return false;
    bool ok = data && type != None && format == 8;
    if (ok)
        copy_cut(out, n, data, items);
    if (data)
        XFree(data);
    return ok;
}

void read_title(Display* d, Window w, char* out, size_t n)
{
    out[0] = '\0';
    Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
    if (!text_property(d, w, net_wm_name, out, n))
        text_property(d, w, XA_WM_NAME, out, n);
}

void read_class(Display* d, Window w, char* out, size_t n)
{
    out[0] = '\0';
    XClassHint hint = {nullptr, nullptr};
    if (!XGetClassHint(d, w, &hint))
        return;
    if (hint.res_class)
        copy_cut(out, n, (const unsigned char*)hint.res_class, strlen(hint.res_class));
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
}

bool matches(Display* d, Window w, const char* title_pat, const char* class_pat)
{
    char text[NAME_MAX_BYTES];
    if (*title_pat) {
        read_title(d, w, text, sizeof text);
        rp_upcase(text);
        if (!rp_match(title_pat, text))
            return false;
    }
    if (*class_pat) {
        read_class(d, w, text, sizeof text);
        rp_upcase(text);
        if (!rp_match(class_pat, text))
            return false;
    }
    return true;
}
}  // namespace

bool rp_window_exists(const char* title_pat, const char* class_pat)
{
    Handlers saved;
    Display* d = open_display(&saved);
    if (!d)
        return false;
    bool found = false;
    for (int s = 0; s < ScreenCount(d) && !found && !g_lost; s++) {
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, RootWindow(d, s), &root, &parent, &children, &count))
            continue;
        for (unsigned i = 0; i < count && !found && !g_lost; i++)
            found = matches(d, children[i], title_pat, class_pat) && !g_lost;
        if (children)
            XFree(children);
    }
    close_display(d, &saved);
    return found;
}

void rp_window_title(unsigned long window, char* out, size_t n)
{
    if (n == 0)
        return;
    out[0] = '\0';
    if (window == 0)
        return;
    Handlers saved;
    Display* d = open_display(&saved);
    if (!d)
        return;
    read_title(d, (Window)window, out, n);
    if (g_lost)
        out[0] = '\0';
    close_display(d, &saved);
}
