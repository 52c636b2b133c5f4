#include "platform/xwindow.h"

#include "platform/fault.h"
#include "platform/thread.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>

namespace {
struct WindowSpec {
    char display[128];  // as DISPLAY named it, for the notes
    char title[64];
    char res_name[64];
    char res_class[64];
    void (*note)(const char* text);
};
WindowSpec g_spec;
std::atomic<bool> g_started{false};

// Set by Xlib's exit handler, on the window thread, when the connection broke.
bool g_lost;

// Xlib's defaults end the process on an error; here an error changes nothing
// and a lost display only ends the window thread. Xlib returns from the call
// that met the loss once both handlers have returned.
int ignore_error(Display*, XErrorEvent*) { return 0; }
int io_error(Display*) { return 0; }
void io_exit(Display*, void*) { g_lost = true; }

void note(const char* what)
{
    char text[256];
    snprintf(text, sizeof text, "X display %s %s", g_spec.display, what);
    if (g_spec.note)
        g_spec.note(text);
}

Window make_window(Display* d)
{
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XStoreName(d, w, g_spec.title);
    Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    XChangeProperty(d, w, net_wm_name, utf8, 8, PropModeReplace, (const unsigned char*)g_spec.title,
                    (int)strlen(g_spec.title));
    XClassHint hint = {g_spec.res_name, g_spec.res_class};
    XSetClassHint(d, w, &hint);
    XSync(d, False);
    return w;
}

void window_thread(void*)
{
    fault_thread_enter("X window");
    XSetErrorHandler(ignore_error);
    XSetIOErrorHandler(io_error);
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        note("cannot be opened: the agent has no window there");
        return;
    }
    XSetIOErrorExitHandler(d, io_exit, nullptr);
    make_window(d);
    while (!g_lost) {
        pollfd p = {ConnectionNumber(d), POLLIN, 0};
        int n = poll(&p, 1, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        // Reads what came; at the end of the stream this is where the loss shows.
        while (!g_lost && XPending(d) > 0) {
            XEvent ev;
            XNextEvent(d, &ev);
        }
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL))
            break;
    }
    note("went away: the agent runs on without its window");
    XCloseDisplay(d);  // on a broken connection it only frees: Xlib writes nothing more to it
}

void copy_text(char* out, size_t n, const char* s) { snprintf(out, n, "%s", s ? s : ""); }
}  // namespace

int plat_message_window_start(const char* title, const char* res_name, const char* res_class,
                              void (*note_fn)(const char* text))
{
    const char* display = getenv("DISPLAY");
    if (!display)
        return 0;
    if (g_started.exchange(true))
        return -EALREADY;
    copy_text(g_spec.display, sizeof g_spec.display, display);
    copy_text(g_spec.title, sizeof g_spec.title, title);
    copy_text(g_spec.res_name, sizeof g_spec.res_name, res_name);
    copy_text(g_spec.res_class, sizeof g_spec.res_class, res_class);
    g_spec.note = note_fn;
    return plat_thread_start(window_thread, nullptr, 0);
}
