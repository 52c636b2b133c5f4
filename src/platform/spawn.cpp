#include "platform/spawn.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
pid_t raw_fork()
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    return _Fork();  // no fork handlers: the one that is safe in a signal handler
#else
    return fork();
#endif
}

// Nothing of ours but the three standard streams goes on into the program.
void mark_fds_cloexec()
{
#if defined(SYS_close_range)
    if (syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */) == 0)
        return;
#endif
    long max = sysconf(_SC_OPEN_MAX);
    if (max < 0 || max > 65536)
        max = 65536;
    for (int fd = 3; fd < max; fd++)
        fcntl(fd, F_SETFD, FD_CLOEXEC);
}

[[noreturn]] void child(const char* path, const char* dir, int report_fd)
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);  // the fault being handled is blocked here
    signal(SIGPIPE, SIG_DFL);
    int err = 0;
    if (chdir(dir) != 0) {
        err = errno;
    } else {
        mark_fds_cloexec();
        char* const argv[] = {const_cast<char*>(path), nullptr};
        execve(path, argv, environ);
        err = errno;
    }
    ssize_t w;
    do
        w = write(report_fd, &err, sizeof err);
    while (w < 0 && errno == EINTR);
    _exit(127);
}
}  // namespace

int plat_spawn_detached(const char* path, const char* dir)
{
    if (!path || path[0] != '/')
        return -EINVAL;
    // The child reports a failed exec through this pipe; a successful exec
    // closes it.
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0)
        return -errno;
    pid_t pid = raw_fork();
    if (pid < 0) {
        int e = errno;
        close(p[0]);
        close(p[1]);
        return -e;
    }
    if (pid == 0)
        child(path, dir, p[1]);
    close(p[1]);
    int err = 0;
    ssize_t r;
    do
        r = read(p[0], &err, sizeof err);
    while (r < 0 && errno == EINTR);
    close(p[0]);
    if (r == (ssize_t)sizeof err) {
        waitpid(pid, nullptr, 0);  // it has ended already
        return -(err ? err : ECHILD);
    }
    return (int)pid;
}
