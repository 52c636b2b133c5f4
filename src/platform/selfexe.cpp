#include "platform/selfexe.h"

#include "platform/procmem.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

int plat_self_exe(char* out, size_t n)
{
    if (n == 0)
        return -ENAMETOOLONG;
    ssize_t len = readlink("/proc/self/exe", out, n);
    if (len < 0)
        return -errno;
    if ((size_t)len >= n)
        return -ENAMETOOLONG;
    out[len] = '\0';
    // The name must still hold the very file that runs: a path the kernel
    // marks " (deleted)", or a file put under that name since, is not it.
    struct stat running, named;
    if (stat("/proc/self/exe", &running) != 0)
        return -errno;
    if (lstat(out, &named) != 0 || running.st_dev != named.st_dev || running.st_ino != named.st_ino)
        return -ENOENT;
    // Started as "ld.so AGENT", the executable is the loader, not the file
    // that holds this code.
    char code[4096];
    if (plat_module_of((uintptr_t)&plat_self_exe, code, sizeof code) != 0 || strcmp(code, out) != 0)
        return -ENOEXEC;
    return 0;
}

int plat_check_executable(const char* path)
{
    struct stat st;
    if (lstat(path, &st) != 0)
        return -errno;
    if (!S_ISREG(st.st_mode) || (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0)
        return -EACCES;
    return 0;
}

int plat_name_exists(const char* path)
{
    struct stat st;
    if (lstat(path, &st) == 0)
        return 1;
    return errno == ENOENT ? 0 : -errno;
}

int plat_rename(const char* from, const char* to) { return rename(from, to) == 0 ? 0 : -errno; }
