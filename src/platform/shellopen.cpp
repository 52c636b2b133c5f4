#include "platform/shellopen.h"

#include "platform/ctlsock.h"
#include "platform/env.h"

#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {
bool has_display()
{
    const char* x = plat_env("DISPLAY");
    const char* w = plat_env("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

// The URL is one event field: a blank or a line end in it would split the line.
bool url_ok(const char* url)
{
    if (!*url || strlen(url) > 1024)
        return false;
    for (const char* p = url; *p; p++)
        if ((unsigned char)*p <= ' ' || *p == 0x7f)
            return false;
    return true;
}
}  // namespace

void plat_shell_open(const char* url)
{
    if (!url_ok(url))
        return;
    printf("open %s\n", url);
    fflush(stdout);
    ctl_event(std::string("open ") + url);
    if (!has_display() || geteuid() == 0)
        return;
    char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(url), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) == 0) {
        // Reaped aside: xdg-open may wait for the browser, the caller must not.
        std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    }
}
