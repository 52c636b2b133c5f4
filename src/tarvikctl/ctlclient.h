// The client side of the control socket "ui.sock": connect, send one line,
// read event lines with a deadline.
#pragma once
#include <string>

// Exit codes of tarvikctl, one per way it can end.
enum CtlExit {
    CTL_OK = 0,
    CTL_LOST = 1,        // the agent closed the connection
    CTL_USAGE = 2,
    CTL_NO_AGENT = 3,    // no socket, or nobody listening on it
    CTL_NO_ACCESS = 4,   // the socket is there but not ours to use
    CTL_TIMEOUT = 5,
};

struct CtlConn {
    int fd = -1;
    std::string pending;  // bytes after the last whole line
};

// Connects to DIR/ui.sock. CTL_OK, or the exit code with why in *why.
int ctl_connect(const std::string& dir, CtlConn* c, std::string* why);
// Sends one line (the newline is added). False when the agent is gone.
bool ctl_send(CtlConn* c, const std::string& line);
// The next event line, waiting at most timeout_ms (-1: forever). CTL_OK,
// CTL_TIMEOUT or CTL_LOST.
int ctl_read_line(CtlConn* c, std::string* line, int timeout_ms);
void ctl_close(CtlConn* c);
