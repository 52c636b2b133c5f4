#include "platform/paths.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

static int make_dirs(const char* path)
{
    char buf[PATH_MAX];
    size_t n = strlen(path);
    if (n == 0 || n >= sizeof buf)
        return -ENAMETOOLONG;
    memcpy(buf, path, n + 1);
    for (size_t i = 1; i <= n; i++) {
        if (buf[i] != '/' && buf[i] != '\0')
            continue;
        char c = buf[i];
        buf[i] = '\0';
        if (mkdir(buf, 0755) != 0 && errno != EEXIST)
            return -errno;
        buf[i] = c;
    }
    return 0;
}

const char* plat_install_dir_name()
{
    const char* dir = getenv("TARVIK_DIR");
    return dir && *dir ? dir : "/var/lib/tarvik";
}

int plat_install_dir(char* out, size_t outlen)
{
    const char* dir = plat_install_dir_name();
    int rc = make_dirs(dir);
    if (rc)
        return rc;
    if (chdir(dir) != 0)
        return -errno;
    // The crash pipeline starts programs by absolute path, so keep it absolute.
    char abs[PATH_MAX];
    if (!getcwd(abs, sizeof abs))
        return -errno;
    size_t n = strlen(abs);
    if (n >= outlen)
        return -ENAMETOOLONG;
    memcpy(out, abs, n + 1);
    return 0;
}

int plat_temp_install_dir(char* out, size_t outlen)
{
    const char* base = getenv("TMPDIR");
    char tmpl[PATH_MAX];
    int n = snprintf(tmpl, sizeof tmpl, "%s/tarvik-r.XXXXXX", base && *base ? base : "/tmp");
    if (n <= 0 || (size_t)n >= sizeof tmpl || (size_t)n >= outlen)
        return -ENAMETOOLONG;
    if (!mkdtemp(tmpl))
        return -errno;
    if (chdir(tmpl) != 0) {
        int e = errno;
        rmdir(tmpl);
        return -e;
    }
    memcpy(out, tmpl, (size_t)n + 1);
    return 0;
}

void plat_temp_install_dir_remove(const char* path)
{
    if (chdir("/") == 0)
        rmdir(path);
}

int plat_abs_path(const char* path, char* out, size_t outlen)
{
    char buf[PATH_MAX];
    if (!realpath(path, buf))
        return -errno;
    size_t n = strlen(buf);
    if (n >= outlen)
        return -ENAMETOOLONG;
    memcpy(out, buf, n + 1);
    return 0;
}

int plat_computer_name(char* out, size_t outlen)
{
    char buf[256];
    if (gethostname(buf, sizeof buf) != 0)
        return -errno;
    buf[sizeof buf - 1] = '\0';
    if (outlen == 0)
        return -EINVAL;
    size_t n = strnlen(buf, outlen - 1);
    memcpy(out, buf, n);
    out[n] = '\0';
    return 0;
}
