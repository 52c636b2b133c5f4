#include "box.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr size_t LINE_MAX_BYTES = 64;  // an answer is a word: the rest of a longer line is read and dropped

// One line from fd, without its end; false at the end of input or on an error.
bool read_line(int fd, char* out, size_t n)
{
    size_t len = 0;
    bool any = false;
    for (;;) {
        char c;
        ssize_t r = read(fd, &c, 1);  // one byte at a time: the installer's input after the line stays unread
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        any = true;
        if (c == '\n')
            break;
        if (len < n - 1)
            out[len++] = c;
    }
    out[len] = '\0';
    return any;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The answer word: 1 ok, 0 cancel, -1 anything else.
int answer_of(const char* line)
{
    while (blank(*line))
        line++;
    size_t n = strlen(line);
    while (n > 0 && blank(line[n - 1]))
        n--;
    if (n == 2 && strncasecmp(line, "ok", 2) == 0)
        return 1;
    if (n == 6 && strncasecmp(line, "cancel", 6) == 0)
        return 0;
    return -1;
}
}  // namespace

void rp_box(const char* caption, const char* text) { fprintf(stderr, "%s: %s\n", caption, text); }

bool rp_ask_ok_cancel(const char* caption, const char* text)
{
    int tty = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    int fd = tty >= 0 ? tty : STDIN_FILENO;
    rp_box(caption, text);
    int answer;
    for (;;) {
        fputs("Answer ok or cancel: ", stderr);
        char line[LINE_MAX_BYTES];
        if (!read_line(fd, line, sizeof line)) {
            fputc('\n', stderr);
            answer = 0;
            break;
        }
        answer = answer_of(line);
        if (answer >= 0)
            break;
    }
    if (tty >= 0)
        close(tty);
    return answer == 1;
}
