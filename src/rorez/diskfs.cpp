// The disk file system. The install directory also holds the settings, the
// logs, the saved LAN, the community file and crash reports, so it serves
// nothing but pictures from its "custom" folder.
#include "rorez/diskfs.h"

#include "platform/diskfile.h"
#include "rorez/wimem.h"

#include <cstring>
#include <strings.h>

namespace {
const char* const PICTURES[] = {"gif", "jpg", "jpeg", "png"};

struct DiskOpen {
    int fd;
    long pos;
};

int disk_close(void* handle)
{
    DiskOpen* d = static_cast<DiskOpen*>(handle);
    if (!d)
        return WI_EINTERNAL;
    plat_file_close(d->fd);
    wi_free(d);
    return 0;
}

void* disk_open(const char* name, const char* mode)
{
    if (!name || !mode || mode[0] != 'r' || !disk_name_allowed(name))
        return nullptr;
    int fd = plat_file_open_in(CUSTOM_FOLDER, name + sizeof CUSTOM_FOLDER);
    if (fd < 0)
        return nullptr;
    DiskOpen* d = static_cast<DiskOpen*>(wi_alloc(sizeof(DiskOpen)));
    if (!d) {
        plat_file_close(fd);
        return nullptr;
    }
    d->fd = fd;
    return d;
}

long disk_read(void* buf, size_t size, size_t count, void* handle)
{
    DiskOpen* d = static_cast<DiskOpen*>(handle);
    if (!d || (size != 0 && count > (size_t)-1 / size))
        return WI_EINTERNAL;
    size_t want = size * count, got = 0;
    while (got < want) {
        long n = plat_file_read(d->fd, static_cast<char*>(buf) + got, want - got);
        if (n < 0)
            return got ? (long)got : (long)WI_EINTERNAL;
        if (n == 0)
            break;
        got += (size_t)n;
    }
    d->pos += (long)got;
    return (long)got;
}

long disk_write(const void*, size_t, size_t, void*) { return WI_EINTERNAL; }

int disk_seek(void* handle, long offset, int whence)
{
    DiskOpen* d = static_cast<DiskOpen*>(handle);
    if (!d || whence < 0 || whence > 2)
        return WI_EVALUE;
    long r = plat_file_seek(d->fd, offset, whence);
    if (r < 0)
        return WI_EVALUE;
    d->pos = r;
    return 0;
}

long disk_tell(void* handle)
{
    DiskOpen* d = static_cast<DiskOpen*>(handle);
    return d ? d->pos : -1;
}
}  // namespace

FileSystem disk_fs = {disk_open, disk_read, disk_write, disk_close, disk_seek, disk_tell, nullptr, nullptr};

bool disk_name_allowed(const char* name)
{
    size_t fl = sizeof CUSTOM_FOLDER - 1;
    if (strncmp(name, CUSTOM_FOLDER, fl) != 0 || name[fl] != '/')
        return false;
    const char* file = name + fl + 1;
    size_t n = strlen(file);
    if (n == 0 || n > 64 || file[0] == '.')
        return false;  // hidden files, "." and ".." among them
    for (const char* p = file; *p; p++) {
        unsigned char c = (unsigned char)*p;
        if (c <= ' ' || c == '/' || c == '\\' || c == ':' || c == 0x7F)
            return false;
    }
    if (strstr(file, ".."))
        return false;
    const char* dot = strrchr(file, '.');
    if (!dot)
        return false;
    for (const char* ext : PICTURES)
        if (strcasecmp(dot + 1, ext) == 0)
            return true;
    return false;
}
