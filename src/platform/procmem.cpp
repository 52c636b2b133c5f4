#include "platform/procmem.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {
// One line of /proc/self/maps: "start-end perms offset dev inode   path".
struct MapLine {
    uintptr_t start, end, offset;
    const char* path;  // "" for an anonymous mapping
};

// Reads the map line by line with read(2) into buffers of its own (on the
// caller's stack), so that it works inside a fault handler.
struct MapReader {
    int fd = -1;
    char buf[4096];
    size_t have = 0, pos = 0;
    bool eof = false;
    char line[4096 + 160];

    MapReader() { fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC); }
    ~MapReader()
    {
        if (fd >= 0)
            close(fd);
    }
    bool ok() const { return fd >= 0; }

    bool fill()
    {
        if (eof)
            return false;
        ssize_t n;
        do
            n = read(fd, buf, sizeof buf);
        while (n < 0 && errno == EINTR);
        if (n <= 0) {
            eof = true;
            return false;
        }
        have = (size_t)n;
        pos = 0;
        return true;
    }

    // The next line without its line end; a line too long for the buffer is
    // cut (its path then names no file: it is marked so).
    bool next(bool* cut)
    {
        size_t len = 0;
        *cut = false;
        for (;;) {
            if (pos == have && !fill()) {
                if (len == 0)
                    return false;
                break;
            }
            char c = buf[pos++];
            if (c == '\n')
                break;
            if (len < sizeof line - 1)
                line[len++] = c;
            else
                *cut = true;
        }
        line[len] = '\0';
        return true;
    }
};

const char* hex(const char* p, uintptr_t* out)
{
    uintptr_t v = 0;
    for (;; p++) {
        char c = *p;
        if (c >= '0' && c <= '9')
            v = v * 16 + (uintptr_t)(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = v * 16 + (uintptr_t)(c - 'a' + 10);
        else
            break;
    }
    *out = v;
    return p;
}

const char* skip_field(const char* p)
{
    while (*p && *p != ' ')
        p++;
    while (*p == ' ')
        p++;
    return p;
}

bool parse(const char* s, bool cut, MapLine* m)
{
    const char* p = hex(s, &m->start);
    if (*p != '-')
        return false;
    p = hex(p + 1, &m->end);
    p = skip_field(p);             // to perms
    p = skip_field(p);             // to offset
    p = hex(p, &m->offset);
    p = skip_field(p);             // to dev
    p = skip_field(p);             // to inode
    p = skip_field(p);             // to path
    m->path = cut ? "" : p;
    return m->end > m->start;
}

bool is_file(const MapLine& m) { return m.path[0] == '/'; }

void copy_text(char* dst, size_t n, const char* src)
{
    if (n == 0)
        return;
    size_t len = strnlen(src, n - 1);
    memcpy(dst, src, len);
    dst[len] = '\0';
}

long read_proc_mem(uintptr_t addr, void* buf, size_t n)
{
    int fd = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    size_t got = 0;
    while (got < n) {
        ssize_t r = pread(fd, static_cast<char*>(buf) + got, n - got, (off_t)(addr + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += (size_t)r;
    }
    int e = errno;
    close(fd);
    return got ? (long)got : -(e ? e : EFAULT);
}

void finish(PlatModule* m, void (*fn)(const PlatModule*, void*), void* ctx, int* count)
{
    char magic[4];
    if (plat_mem_read(m->base, magic, sizeof magic) != (long)sizeof magic || memcmp(magic, "\177ELF", 4) != 0)
        return;
    struct stat st;
    if (stat(m->path, &st) == 0) {
        m->file_size = (int64_t)st.st_size;
        m->file_mtime = (int64_t)st.st_mtime;
    } else {
        m->file_size = -1;
        m->file_mtime = 0;
    }
    (*count)++;
    fn(m, ctx);
}
}  // namespace

long plat_mem_read(uintptr_t addr, void* buf, size_t n)
{
    if (n == 0)
        return 0;
    struct iovec local = {buf, n};
    struct iovec remote = {reinterpret_cast<void*>(addr), n};
    ssize_t r = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (r >= 0)
        return r == 0 ? -EFAULT : (long)r;
    // Where the call is refused (a sandbox), the memory file reads as safely.
    if (errno == ENOSYS || errno == EPERM)
        return read_proc_mem(addr, buf, n);
    return -errno;
}

int plat_module_of(uintptr_t addr, char* path, size_t n)
{
    MapReader r;
    if (!r.ok())
        return -1;
    bool cut;
    while (r.next(&cut)) {
        MapLine m;
        if (!parse(r.line, cut, &m) || addr < m.start || addr >= m.end)
            continue;
        if (!is_file(m))
            return -1;
        copy_text(path, n, m.path);
        return 0;
    }
    return -1;
}

int plat_modules(void (*fn)(const PlatModule* m, void* ctx), void* ctx)
{
    MapReader r;
    if (!r.ok())
        return -errno;
    PlatModule cur;
    memset(&cur, 0, sizeof cur);
    bool open_module = false;
    int count = 0;
    bool cut;
    while (r.next(&cut)) {
        MapLine m;
        if (!parse(r.line, cut, &m))
            continue;
        // A module is its file's mapping at offset 0 and the mappings of the
        // same file right after it.
        if (open_module && is_file(m) && m.offset != 0 && strcmp(m.path, cur.path) == 0) {
            cur.size = m.end - cur.base;
            continue;
        }
        if (open_module) {
            finish(&cur, fn, ctx, &count);
            open_module = false;
        }
        if (is_file(m) && m.offset == 0 && m.start > cur.base) {
            memset(&cur, 0, sizeof cur);
            cur.base = m.start;
            cur.size = m.end - m.start;
            copy_text(cur.path, sizeof cur.path, m.path);
            open_module = true;
        }
    }
    if (open_module)
        finish(&cur, fn, ctx, &count);
    return count;
}

uintptr_t plat_region_end(uintptr_t addr)
{
    MapReader r;
    if (!r.ok())
        return 0;
    bool cut;
    while (r.next(&cut)) {
        MapLine m;
        if (parse(r.line, cut, &m) && addr >= m.start && addr < m.end)
            return m.end;
    }
    return 0;
}

int plat_address_space(uint64_t* total, uint64_t* used)
{
    MapReader r;
    if (!r.ok())
        return -errno;
    uint64_t top = 0, sum = 0;
    bool cut;
    while (r.next(&cut)) {
        MapLine m;
        if (!parse(r.line, cut, &m) || strcmp(m.path, "[vsyscall]") == 0)
            continue;  // the vsyscall page lies above the user address space
        sum += m.end - m.start;
        if (m.end > top)
            top = m.end;
    }
    // The user address space ends at the power of two above its highest mapping.
    uint64_t size = 1;
    while (size < top && size < (1ull << 63))
        size <<= 1;
    *total = size;
    *used = sum;
    return 0;
}
