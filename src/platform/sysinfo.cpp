#include "platform/sysinfo.h"

#include "platform/procmem.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {
char g_program[4096];
char g_user[256];
int g_cpus = 1;
int g_cpu_type;
std::atomic<long> g_gmtoff{0};

void copy_text(char* dst, size_t n, const char* src)
{
    size_t len = strnlen(src, n - 1);
    memcpy(dst, src, len);
    dst[len] = '\0';
}

// The value in kB of a "Name:   1234 kB" line of /proc/meminfo, or -1.
int64_t meminfo_kb(const char* text, const char* name)
{
    size_t nl = strlen(name);
    for (const char* p = text; *p;) {
        if (strncmp(p, name, nl) == 0 && p[nl] == ':') {
            p += nl + 1;
            while (*p == ' ')
                p++;
            int64_t v = 0;
            while (*p >= '0' && *p <= '9')
                v = v * 10 + (*p++ - '0');
            return v;
        }
        const char* e = strchr(p, '\n');
        if (!e)
            break;
        p = e + 1;
    }
    return -1;
}

// Days since 1970-01-01 to year, month (1..12), day; after H. Hinnant's civil_from_days.
void civil_from_days(int64_t z, int* y, int* m, int* d)
{
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    *d = (int)(doy - (153 * mp + 2) / 5 + 1);
    *m = (int)(mp < 10 ? mp + 3 : mp - 9);
    *y = (int)(yoe + era * 400 + (*m <= 2));
}
}  // namespace

void plat_sysinfo_prepare()
{
    ssize_t n = readlink("/proc/self/exe", g_program, sizeof g_program - 1);
    g_program[n > 0 ? n : 0] = '\0';

    struct passwd pw, *res = nullptr;
    char buf[1024];
    if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_name)
        copy_text(g_user, sizeof g_user, res->pw_name);
    else if (const char* u = getenv("USER"))
        copy_text(g_user, sizeof g_user, u);

    long c = sysconf(_SC_NPROCESSORS_ONLN);
    g_cpus = c > 0 ? (int)c : 1;
    struct utsname u;
    if (uname(&u) == 0) {
        if (strcmp(u.machine, "x86_64") == 0)
            g_cpu_type = 8664;
        else if (u.machine[0] == 'i' && strcmp(u.machine + 2, "86") == 0)
            g_cpu_type = 586;
    }

    time_t now = time(nullptr);
    struct tm tm;
    if (localtime_r(&now, &tm))
        g_gmtoff.store(tm.tm_gmtoff);
}

const char* plat_program_path() { return g_program; }

const char* plat_user_name() { return g_user; }

int plat_sysinfo(PlatSysInfo* out)
{
    memset(out, 0, sizeof *out);
    out->cpus = g_cpus;
    out->cpu_type = g_cpu_type;

    char text[8192];
    size_t len = 0;
    int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ssize_t r;
        while (len < sizeof text - 1 && (r = read(fd, text + len, sizeof text - 1 - len)) != 0) {
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            len += (size_t)r;
        }
        close(fd);
    }
    text[len] = '\0';
    int64_t total = meminfo_kb(text, "MemTotal");
    int64_t avail = meminfo_kb(text, "MemAvailable");
    int64_t limit = meminfo_kb(text, "CommitLimit");
    int64_t committed = meminfo_kb(text, "Committed_AS");
    if (total < 0 || avail < 0) {
        struct sysinfo si;
        if (sysinfo(&si) != 0)
            return -errno;
        total = (int64_t)(si.totalram * si.mem_unit / 1024);
        avail = (int64_t)((si.freeram + si.bufferram) * si.mem_unit / 1024);
    }
    out->phys_total = (uint64_t)total * 1024;
    out->phys_free = (uint64_t)avail * 1024;
    if (out->phys_total)
        out->memory_load = (int)((out->phys_total - out->phys_free) * 100 / out->phys_total);
    if (limit >= 0 && committed >= 0) {
        out->page_total = (uint64_t)limit * 1024;
        out->page_free = committed < limit ? (uint64_t)(limit - committed) * 1024 : 0;
    }
    uint64_t used = 0;
    if (plat_address_space(&out->virt_total, &used) == 0)
        out->virt_free = out->virt_total > used ? out->virt_total - used : 0;
    return 0;
}

int plat_fault_localtime(int64_t secs, struct tm* out)
{
    memset(out, 0, sizeof *out);
    int64_t t = secs + g_gmtoff.load();
    int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
    int64_t rem = t - days * 86400;
    int y, m, d;
    civil_from_days(days, &y, &m, &d);
    out->tm_year = y - 1900;
    out->tm_mon = m - 1;
    out->tm_mday = d;
    out->tm_hour = (int)(rem / 3600);
    out->tm_min = (int)(rem / 60 % 60);
    out->tm_sec = (int)(rem % 60);
    out->tm_wday = (int)((days % 7 + 11) % 7);  // 1970-01-01 was a Thursday
    return 0;
}
