// Opening a name on the first file system that knows it, and the stack of
// files a session is serving.
#include "rorez/diskfs.h"
#include "rorez/emfs.h"
#include "rorez/rorez.h"
#include "rorez/wimem.h"

#include "runtime/trace.h"

namespace {
// Tried in order; the last slot stays empty.
const FileSystem* const FILE_SYSTEMS[3] = {&em_fs, &disk_fs, nullptr};
}

int wi_fopen(WebSession* s, const char* name, const char* mode)
{
    for (const FileSystem* fs : FILE_SYSTEMS) {
        if (!fs)
            break;
        void* h = fs->open(name, mode);
        if (!h)
            continue;
        OpenFile* f = static_cast<OpenFile*>(wi_alloc(sizeof(OpenFile)));
        if (!f) {
            fs->close(h);
            return WI_ENOMEM;
        }
        f->handle = h;
        f->fs = fs;
        f->sess = s;
        f->next = s->files;
        s->files = f;
        return 0;
    }
    return WI_ENOFILE;
}

void wi_fclose(OpenFile* f)
{
    WebSession* s = f->sess;
    f->fs->close(f->handle);
    for (OpenFile** pp = &s->files; *pp; pp = &(*pp)->next) {
        if (*pp == f) {
            *pp = f->next;
            wi_free(f);
            return;
        }
    }
    trap();  // not on its session's stack
    wi_free(f);
}
